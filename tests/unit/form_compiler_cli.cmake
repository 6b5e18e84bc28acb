# form-compiler's command line: compiling, dumping, and one-line failures with exit code 2.
#   cmake -DCOMPILER=<form-compiler> -DFORM=<unit1.form> -DWORK=<scratch dir> -P form_compiler_cli.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/tool_output.cmake)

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

# Standard output as "-" and as /dev/stdout, here a file the caller opened: the same stream goes
# into it, and a full one is a failure that says so, as is the printed text of --dump.
expect_info(${COMPILER} form-compiler)
foreach(name - /dev/stdout)
  file(REMOVE ${WORK}/stdout.bin)
  execute_process(COMMAND ${COMPILER} ${FORM} -o ${name} OUTPUT_FILE ${WORK}/stdout.bin
                  RESULT_VARIABLE rc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/stdout.bin ${WORK}/form.bin
                  RESULT_VARIABLE differs)
  if(NOT rc EQUAL 0 OR NOT differs EQUAL 0)
    fail("-o ${name}: exit ${rc}, not the compiled stream on standard output")
  endif()
endforeach()
foreach(args "${FORM};-o;-" "--dump;${WORK}/form.bin")
  execute_process(COMMAND ${COMPILER} ${args} OUTPUT_FILE /dev/full RESULT_VARIABLE rc
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err STREQUAL "form-compiler: standard output: write error: No space left on device\n")
    fail("${args} >/dev/full: exit ${rc}, stderr '${err}'")
  endif()
endforeach()
make_full_device(${WORK}/full made)
if(made)
  check(full-device 2 "${WORK}/full: write error: No space left on device" ${FORM} -o ${WORK}/full)
  expect_full_device(${WORK}/full "-o on a full device")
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
file(GLOB left ${WORK}/bad.bin ${WORK}/.bad.bin.*)
if(left)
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

# Forms that parse but do not fit the program's classes: the compiler checks each object's class,
# each property's name and value type and each method name against the classes and published
# tables the program is built with, and names the file, the line and what is wrong.
#   bad_form(name "text in unit1.form" "its replacement" "expected message")
function(bad_form name from to expect)
  string(FIND "${source}" "${from}" at)
  if(at EQUAL -1)
    fail("${name}: \"${from}\" is not in ${FORM}")
    return()
  endif()
  string(REPLACE "${from}" "${to}" text "${source}")
  file(WRITE ${WORK}/${name}.form "${text}")
  check(${name} 2 "${WORK}/${name}.form:${expect}" ${WORK}/${name}.form -o ${WORK}/${name}.bin)
  if(EXISTS ${WORK}/${name}.bin)
    fail("${name}: an output file was written")
  endif()
endfunction()
bad_form(misspelt-property "    Caption = 'Button1'" "    Captoin = 'Button1'"
         "15: stored form: object Button1, property \"Captoin\": no such property")
bad_form(property-of-another-class "    Width = 503\n" "    Width = 503\n    TabOrder = 1\n"
         "24: stored form: object PaintBox1, property \"TabOrder\": no such property")
bad_form(integer-expected "  Width = 601" "  Width = abc"
         "5: stored form: object Form1, property \"Width\": an integer was expected")
bad_form(string-expected "  Caption = 'Form1'" "  Caption = 5"
         "6: stored form: object Form1, property \"Caption\": a string was expected")
bad_form(method-name-expected "OnClick = Button1Click" "OnClick = 'Button1Click'"
         "16: stored form: object Button1, property \"OnClick\": a method name was expected")
bad_form(unknown-method "OnClick = Button1Click" "OnClick = Buton1Click"
         "16: stored form: object Button1, property \"OnClick\": the form has no published method \"Buton1Click\"")
bad_form(unknown-class "object Button1: TButton" "object Button1: TButon"
         "10: stored form: object Button1: unknown class TButon")
bad_form(field-of-another-class "object Button1: TButton" "object Button1: TPaintBox"
         "10: stored form: object Button1: the field Button1 of TForm1 is not of class TPaintBox")
bad_form(other-form-class "object Form1: TForm1" "object Form1: TForm2"
         "1: stored form: object Form1: the stored form is of class TForm2, not TForm1")
bad_form(missing-component "object PaintBox1: TPaintBox" "object PaintBox2: TPaintBox"
         "1: stored form: object Form1: no component PaintBox1 for the field of that name")
