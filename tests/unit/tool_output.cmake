# What every tool does with standard output and with a full device, for the tools' command-line
# tests to include. Device nodes are made in the test's own folder, never taken from /dev;
# writing into the real /dev/full through a redirection is harmless.

# --help and --version answer on stdout with exit code 0; when stdout cannot be written, exit
# code 1 and one line on stderr that says why.
function(expect_info program name)
  foreach(option --help --version)
    execute_process(COMMAND ${program} ${option} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR out STREQUAL "" OR NOT err STREQUAL "")
      message(FATAL_ERROR "${name} ${option}: exit ${rc}, stdout '${out}', stderr '${err}'")
    endif()
    execute_process(COMMAND ${program} ${option} OUTPUT_FILE /dev/full RESULT_VARIABLE rc
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 1 OR NOT err MATCHES "^${name}: [^\n]*No space left on device\n$")
      message(FATAL_ERROR "${name} ${option} >/dev/full: exit ${rc}, stderr '${err}'")
    endif()
  endforeach()
  execute_process(COMMAND ${program} --version OUTPUT_VARIABLE out)
  if(NOT out MATCHES "^${name} [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    message(FATAL_ERROR "${name} --version printed '${out}'")
  endif()
endfunction()

# Makes a character device like /dev/full at path and sets made to whether it could; mknod needs
# root, and without it the cases that need the node are left out, said in the test's output.
function(make_full_device path made)
  execute_process(COMMAND mknod ${path} c 1 7 RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0)
    set(${made} TRUE PARENT_SCOPE)
  else()
    message(STATUS "no device node of our own (mknod: ${err}): the full-device cases are left out")
    set(${made} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Fails unless path is still the character device that make_full_device made.
function(expect_full_device path what)
  execute_process(COMMAND stat -c "%F %t,%T" ${path} OUTPUT_VARIABLE kind
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT kind STREQUAL "character special file 1,7")
    message(FATAL_ERROR "${what}: ${path} is now '${kind}', not the device")
  endif()
endfunction()
