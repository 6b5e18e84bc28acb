// Compiled with the view of src/ that one library's users have: the header it may include
// builds. The test include_probes.cmake compiles headers it may not include the same way.
#include PROBE_ALLOWED
