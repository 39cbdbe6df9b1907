# Generates the simplified/traditional character tables (ChineseCharTable.h)
# from the dictionaries of the build host's OpenCC and adds them to a target.
# The dictionaries and the tool are host files, also in the cross builds.
function(kel_add_chinese_char_table target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(dicts STCharacters TWVariants TWVariantsRev TSCharacters)
  set(paths)
  foreach(dict IN LISTS dicts)
    find_file(KEL_OPENCC_${dict} NAMES ${dict}.ocd2 ${dict}.txt
              PATHS /usr/share/opencc /usr/local/share/opencc
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    list(APPEND paths ${KEL_OPENCC_${dict}})
  endforeach()
  find_program(KEL_OPENCC_DICT opencc_dict REQUIRED)

  set(script ${CMAKE_SOURCE_DIR}/cmake/make_chinese_char_table.py)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/ChineseCharTable.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${Python3_EXECUTABLE} ${script} ${KEL_OPENCC_DICT} ${output} ${paths}
    DEPENDS ${script} ${paths}
    COMMENT "Generating the Chinese character tables from OpenCC"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
