# Shared part of the MinGW-w64 cross toolchains; KEL_ARCH (win32 or win64) and
# KEL_TRIPLE are set by the including file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KEL_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEL_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KEL_TRIPLE}-windres)

# The dependency builds made by scripts/setup live outside the clone; setup
# writes their prefixes into this file.
set(KEL_DEPS_FILE "${CMAKE_CURRENT_LIST_DIR}/../build/deps-${KEL_ARCH}.cmake")
if(EXISTS "${KEL_DEPS_FILE}" AND NOT KEL_BUILDING_DEPS)
  include("${KEL_DEPS_FILE}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${KEL_TRIPLE} ${KEL_DEPS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT KEL_BUILDING_DEPS)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run;--arch;${KEL_ARCH}")
endif()
