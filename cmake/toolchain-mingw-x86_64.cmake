# 64-bit variant of the MinGW-w64 cross build: checks that the code is 64-bit
# clean and runs the tests under 64-bit Wine where 32-bit programs cannot run.
# Libraries: -DDEMO_MINGW_PREFIX, else $WIN64_PREFIX, else /opt/demoplayer-mingw-x86_64.
set(MINGW_TRIPLET x86_64-w64-mingw32)
set(MINGW_PROCESSOR x86_64)
set(MINGW_PREFIX_ENV WIN64_PREFIX)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686.cmake)
