# Compiles through ccache when it is installed, so that a build tree made again (a fresh
# clone, a deleted tree, a second run of scripts/test.sh's stages) reuses the objects the
# same compiler already made from the same code and flags, in this folder or in another
# clone. Nothing requires it: without ccache, or with -DSKARNEL_CCACHE=OFF, the compilers
# run directly. A launcher the user chose (-DCMAKE_CXX_COMPILER_LAUNCHER
# or the environment variable of that name) is kept as it is.
#
# The launcher applies to every target created after this file is included, JUCE's LV2
# manifest helper among them (juceaide, the framework's other helper, is Debian's prebuilt
# program and is never compiled here). ccache works with the aarch64 cross compiler too,
# and is found on the build machine because the cross toolchain never looks for programs
# in the target's root.

option(SKARNEL_CCACHE "Compile through ccache when it is installed" ON)

if(CMAKE_C_COMPILER_LAUNCHER OR CMAKE_CXX_COMPILER_LAUNCHER)
    message(STATUS "Compiler cache: left to the launcher already set "
                   "(C: '${CMAKE_C_COMPILER_LAUNCHER}', C++: '${CMAKE_CXX_COMPILER_LAUNCHER}')")
elseif(NOT SKARNEL_CCACHE)
    message(STATUS "Compiler cache: off (SKARNEL_CCACHE=OFF)")
else()
    find_program(SKARNEL_CCACHE_PROGRAM ccache)
    # A path remembered from an earlier configure counts only while the program is there.
    if(SKARNEL_CCACHE_PROGRAM AND EXISTS "${SKARNEL_CCACHE_PROGRAM}")
        # ccache hashes the compile command, and ours names files by absolute paths (the
        # sources, the build tree's copy of JUCE): with the clone's own folder as the base
        # they become relative, so a clone in another folder finds the same objects.
        set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${SKARNEL_CCACHE_PROGRAM})
        set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
        set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
        message(STATUS "Compiler cache: ${SKARNEL_CCACHE_PROGRAM}, based at ${PROJECT_SOURCE_DIR}")
    else()
        message(STATUS "Compiler cache: none (ccache is not installed)")
    endif()
endif()
