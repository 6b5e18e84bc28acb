# form-compiler's command line: compiling, dumping, and one-line failures with exit code 2.
#   cmake -DCOMPILER=<form-compiler> -DFORM=<unit1.form> -DWORK=<scratch dir> -P form_compiler_cli.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

# Runs the compiler with ARGN; checks the exit code, and that a failure says one line on stderr
# containing `expect` (for exit code 0, `expect` is looked for on stdout).
function(check name expected_rc expect)
  execute_process(COMMAND ${COMPILER} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc STREQUAL expected_rc)
    fail("${name}: exit code ${rc}, expected ${expected_rc}; stderr: ${err}")
    return()
  endif()
  if(expected_rc EQUAL 0)
    if(NOT err STREQUAL "")
      fail("${name}: unexpected stderr: ${err}")
    endif()
    string(FIND "${out}" "${expect}" at)
  else()
    if(NOT err MATCHES "^form-compiler: [^\n]+\n$")
      fail("${name}: stderr is not one line: [${err}]")
    endif()
    string(FIND "${err}" "${expect}" at)
  endif()
  if(at EQUAL -1)
    fail("${name}: \"${expect}\" not in output: [${out}${err}]")
  endif()
  set(last_stdout "${out}" PARENT_SCOPE)
endfunction()

check(help 0 "usage: form-compiler" --help)

# Text -> binary -> text gives back the source.
check(compile 0 "" ${FORM} -o ${WORK}/form.bin)
file(READ ${WORK}/form.bin signature LIMIT 4 HEX)
if(NOT signature STREQUAL "54504630")
  fail("compile: output does not start with TPF0: ${signature}")
endif()
check(dump 0 "object Form1: TForm1" --dump ${WORK}/form.bin)
file(READ ${FORM} source)
if(NOT last_stdout STREQUAL source)
  fail("dump: output differs from ${FORM}:\n${last_stdout}")
endif()

# Failures.
file(WRITE ${WORK}/bad.form "object Form1: TForm1\n  Left = 309\n")
file(WRITE ${WORK}/short.bin "TPF0")
check(no-arguments 2 "no input file")
check(unknown-option 2 "unknown option -x" -x ${FORM} -o ${WORK}/x.bin)
check(no-output 2 "no output file" ${FORM})
check(o-without-name 2 "-o needs a file name" ${FORM} -o)
check(two-inputs 2 "more than one input file" ${FORM} ${FORM} -o ${WORK}/x.bin)
check(dump-with-o 2 "takes no -o" --dump ${WORK}/form.bin -o ${WORK}/x.bin)
check(missing-input 2 "${WORK}/missing.form: cannot open for reading"
      ${WORK}/missing.form -o ${WORK}/x.bin)
check(directory-input 2 "${WORK}: is a directory" --dump ${WORK})
check(unwritable-output 2 "${WORK}/no/such/dir/x.bin: cannot open for writing"
      ${FORM} -o ${WORK}/no/such/dir/x.bin)
check(malformed-text 2 "${WORK}/bad.form: form text: line 3: object Form1 has no \"end\""
      ${WORK}/bad.form -o ${WORK}/bad.bin)
if(EXISTS ${WORK}/bad.bin OR EXISTS ${WORK}/bad.bin.tmp)
  fail("malformed-text: an output file was left behind")
endif()
check(dump-text 2 "${FORM}: form stream: bad signature" --dump ${FORM})
check(dump-truncated 2 "short.bin: form stream: class name runs past the end at offset 4"
      --dump ${WORK}/short.bin)

# A stream whose object name carries a terminal escape (set the title, then BEL): the message
# names it escaped, and no raw control byte reaches the terminal.
execute_process(COMMAND printf "TPF0\\001A\\011\\033]0;PWNED\\007\\001P\\377\\000\\000"
                OUTPUT_FILE ${WORK}/escape.bin RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("escape: printf failed to write the stream")
endif()
check(dump-escapes 2 "object \\x1b]0;PWNED: object name \"\\x1b]0;PWNED\" is not an identifier"
      --dump ${WORK}/escape.bin)
string(ASCII 27 esc)
string(ASCII 7 bel)
execute_process(COMMAND ${COMPILER} --dump ${WORK}/escape.bin OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
string(FIND "${out}${err}" "${esc}" at_esc)
string(FIND "${out}${err}" "${bel}" at_bel)
if(NOT at_esc EQUAL -1 OR NOT at_bel EQUAL -1)
  fail("dump-escapes: a raw ESC or BEL in the output")
endif()
