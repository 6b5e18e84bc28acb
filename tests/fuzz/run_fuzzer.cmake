# Runs a libFuzzer target for a bounded time and fails on any finding.
#
#   cmake -DFUZZER=... -DSEEDS=dir -DFORM=file -DDICT=file -DWORK=dir -DSECONDS=n -P run_fuzzer.cmake
#
# The corpus lives in WORK/corpus and is kept from run to run, so that later runs start from what
# earlier ones found; the seeds and the stored form are copied in each time. Crashing, leaking or
# slow inputs land in WORK/artifacts.
foreach(var FUZZER SEEDS FORM DICT WORK SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzzer.cmake: ${var} is not set")
  endif()
endforeach()

set(corpus ${WORK}/corpus)
set(artifacts ${WORK}/artifacts)
file(REMOVE_RECURSE ${artifacts})
file(MAKE_DIRECTORY ${corpus} ${artifacts})
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} ${FORM} DESTINATION ${corpus})

execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -dict=${DICT}
          -artifact_prefix=${artifacts}/ -print_final_stats=1 ${corpus}
  RESULT_VARIABLE result)

file(GLOB findings ${artifacts}/*)
if(NOT result EQUAL 0 OR findings)
  message(FATAL_ERROR "the fuzzer failed (exit status ${result}); the inputs it found: ${findings}")
endif()
