# carpet_gzip(target file): a target of the ALL build that compresses the generated file into
# file.gz the way Debian wants installed documentation: at the highest level, without the
# file's name and time, so that the same input gives the same bytes.
include_guard(GLOBAL)
find_program(GZIP gzip REQUIRED)

function(carpet_gzip target file)
  add_custom_command(OUTPUT ${file}.gz
                     COMMAND ${GZIP} -9 -n -k -f ${file}
                     DEPENDS ${file}
                     COMMENT "Compressing ${file}"
                     VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()
