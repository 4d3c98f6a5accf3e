# Cross build for 64-bit Windows with the MinGW-w64 tool chain (posix threads):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KAVIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVIX_MINGW_TRIPLE}-windres)
set(CMAKE_STRIP ${KAVIX_MINGW_TRIPLE}-strip)
set(CMAKE_FIND_ROOT_PATH /usr/${KAVIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One kavix.exe that runs on its own: the C++ runtime, threads and zlib linked in; stripped, and
# without the functions and data nothing calls (a function and a datum per section to drop).
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s -Wl,--gc-sections")
set(ZLIB_LIBRARY /usr/${KAVIX_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "")
# There is no packaged GoogleTest for the target: build it from the Debian sources.
set(KAVIX_GTEST_SOURCE /usr/src/googletest CACHE PATH "")
# The tests run the programs they build under Wine.
find_program(KAVIX_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KAVIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVIX_WINE})
endif()
