# The Windows (MinGW-w64) build's libraries that Debian ships no MinGW package of:
# libpng, libjpeg and GoogleTest, built once into SKARNEL_WINDOWS_DEPS (inside the build
# tree) by scripts/windows-deps.sh, which this runs at configure time. MinGW's own zlib
# comes from libz-mingw-w64-dev.
#
# Debian's JUCE never compiles its bundled zlib, libpng or libjpeg, and its CMake links
# the system ones only on Linux, so here they are linked to everything that uses JUCE
# (skarnel_config): static archives, of which the linker takes only what is used.

if(NOT SKARNEL_WINDOWS_DEPS)
    message(FATAL_ERROR "the Windows build needs cmake/toolchains/x86_64-w64-mingw32.cmake")
endif()

execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh ${SKARNEL_WINDOWS_DEPS} ${CMAKE_TOOLCHAIN_FILE}
    RESULT_VARIABLE _skarnel_deps_failed)
if(NOT _skarnel_deps_failed EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps.sh could not build the Windows libraries")
endif()

find_library(SKARNEL_WINDOWS_PNG png16 REQUIRED)
find_library(SKARNEL_WINDOWS_JPEG jpeg REQUIRED)
# By its file name: the import library libz.dll.a (zlib1.dll) lies beside it.
find_library(SKARNEL_WINDOWS_ZLIB NAMES libz.a REQUIRED)

add_library(skarnel_windows_libraries INTERFACE)
target_include_directories(skarnel_windows_libraries SYSTEM INTERFACE ${SKARNEL_WINDOWS_DEPS}/include)
# png needs zlib after it.
target_link_libraries(skarnel_windows_libraries INTERFACE
    ${SKARNEL_WINDOWS_PNG} ${SKARNEL_WINDOWS_JPEG} ${SKARNEL_WINDOWS_ZLIB})
