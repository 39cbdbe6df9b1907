# Delay-loaded system libraries: a program linked with kel_delay_imports loads
# the named DLLs at the first call into them instead of before its entry
# point, so a DLL that its start does not need costs it nothing at start.
#
# MinGW's import libraries bind at load time; dlltool makes the delay-loading
# kind from a definition file, which is written here from the exports that the
# toolchain's own import library lists (decorated names on i686, where -k
# imports them by their plain names).

function(kel_delay_import_library out dll)
  set(dir ${CMAKE_BINARY_DIR}/delayimp)
  set(lib ${dir}/lib${dll}-delay.a)
  if(NOT EXISTS ${lib})
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${dll}.a
                    OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_NM} ${import_lib}
                    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(prefix "__imp__")
      set(kill_at -k)
    else()
      set(prefix "__imp_")
      set(kill_at)
    endif()
    string(REGEX MATCHALL " I ${prefix}[^\r\n]+" imports "${symbols}")
    set(exports "")
    foreach(import IN LISTS imports)
      string(REPLACE " I ${prefix}" "" name "${import}")
      list(APPEND exports "${name}")
    endforeach()
    list(REMOVE_DUPLICATES exports)
    list(JOIN exports "\n" export_lines)
    file(WRITE ${dir}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${export_lines}\n")
    execute_process(COMMAND ${CMAKE_DLLTOOL} ${kill_at} -d ${dir}/${dll}.def -y ${lib}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()

# The delay libraries must come after every static library that calls into
# them and before the ordinary import libraries, which would otherwise bind
# the same names at load time: so the program's static libraries are named
# here again, in their order, ahead of them.
function(kel_delay_imports target)
  cmake_parse_arguments(arg "" "" "AFTER;DLLS" ${ARGN})
  set(libs "")
  foreach(dll IN LISTS arg_DLLS)
    kel_delay_import_library(lib ${dll})
    list(APPEND libs ${lib})
  endforeach()
  target_link_libraries(${target} PRIVATE ${arg_AFTER} ${libs})
endfunction()
