# Cross build for 64-bit Windows from an x86-64 Debian machine, with Debian's MinGW-w64
# compiler (posix thread model, so std::thread and std::mutex work) and its zlib
# (scripts/setup.sh --windows installs both, and Wine). libpng, libjpeg and GoogleTest
# have no MinGW packages: scripts/windows-deps.sh builds them from Debian's sources into
# SKARNEL_WINDOWS_DEPS, a folder inside the build tree that the configure step fills.
# The programs it builds run here under Wine: CTest and test discovery start them
# through cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
# source/CMakeLists.txt builds the AVX2 tanh file for this processor name.
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
# The Standalone's resource script (version information), written by juceaide.
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT SKARNEL_WINDOWS_DEPS)
    set(SKARNEL_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps)
endif()
# Test compilations run in their own folder: they get the same folder passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SKARNEL_WINDOWS_DEPS)

# Headers and libraries come only from MinGW's root and the deps folder, never from the
# build machine's /usr/include (glibc's headers would win over MinGW's). Programs
# (juceaide, bash, nm) are the build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${SKARNEL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: libz.a, never the import library that would need zlib1.dll.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# The compiler's runtime (libgcc, libstdc++, winpthread) goes inside each binary, so the
# plug-in and the program need no DLL beside them, only Windows' own.
# The same binaries from any folder on any day: no link time in the PE header, and
# source and build paths written relative to the tree (the build tree's wins inside it).
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
endforeach()
foreach(language C CXX)
    set(CMAKE_${language}_FLAGS_INIT "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
endforeach()

# pkg-config reads only the deps folder's .pc files (libsndfile, libebur128), never the
# build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${SKARNEL_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

get_filename_component(_skarnel_cmake_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_skarnel_cmake_dir}/wine-run.sh)
