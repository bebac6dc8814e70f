# Cross build for 32-bit Windows with MinGW-w64 (toolchain-mingw-x86_64.cmake
# reuses this file for the 64-bit variant).
# The POSIX thread model is chosen explicitly: GoogleTest needs std::thread
# and std::mutex, which the win32 thread model lacks.
# Libraries come from the static prefix made by scripts/install-win32-deps.sh:
# -DDEMO_MINGW_PREFIX, else $WIN32_PREFIX, else /opt/demoplayer-mingw-i686.
if(NOT MINGW_TRIPLET)
    set(MINGW_TRIPLET i686-w64-mingw32)
    set(MINGW_PROCESSOR i686)
    set(MINGW_PREFIX_ENV WIN32_PREFIX)
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

if(NOT DEMO_MINGW_PREFIX)
    if(NOT "$ENV{${MINGW_PREFIX_ENV}}" STREQUAL "")
        set(DEMO_MINGW_PREFIX "$ENV{${MINGW_PREFIX_ENV}}")
    else()
        set(DEMO_MINGW_PREFIX /opt/demoplayer-mingw-${MINGW_PROCESSOR})
    endif()
endif()
set(DEMO_MINGW_PREFIX "${DEMO_MINGW_PREFIX}" CACHE PATH "Prefix of the static MinGW libraries")
# try_compile projects re-read this file: hand them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEMO_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${DEMO_MINGW_PREFIX}" /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Keep pkg-config away from the host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${DEMO_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Debian's MinGW zlib ships a DLL import library next to the static one and
# -lz would pick the import library: name the archive itself.
set(ZLIB_INCLUDE_DIR /usr/${MINGW_TRIPLET}/include CACHE PATH "zlib headers")
set(ZLIB_LIBRARY /usr/${MINGW_TRIPLET}/lib/libz.a CACHE FILEPATH "Static zlib")

# Executables carry their runtime (libgcc, libstdc++, winpthread), so they run
# under Wine or on Windows without extra DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
