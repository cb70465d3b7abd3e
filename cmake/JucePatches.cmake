# Builds against a patched copy of Debian's JUCE. The installed framework (its CMake
# package and its modules) is copied into the build tree, the project's own patches in
# cmake/juce-patches are applied to the copy, and find_package(JUCE) then loads the copy.
# Nothing is downloaded; the installed files are never changed.
#
# A patch that no longer applies stops the configure step with a message naming it. A
# patch that is already in the installed framework (it applies in reverse) stops it too:
# the fix has arrived upstream, and the patch should be dropped, not forced.

set(SKARNEL_JUCE_VERSION 7.0.5)

file(GLOB _skarnel_juce_configs
    /usr/lib/*/cmake/JUCE-${SKARNEL_JUCE_VERSION}/JUCEConfig.cmake
    /usr/lib/cmake/JUCE-${SKARNEL_JUCE_VERSION}/JUCEConfig.cmake
    /usr/local/lib/cmake/JUCE-${SKARNEL_JUCE_VERSION}/JUCEConfig.cmake)
if(NOT _skarnel_juce_configs)
    message(FATAL_ERROR "JUCE ${SKARNEL_JUCE_VERSION} is not installed (Debian: juce-modules-source); run scripts/setup.sh")
endif()
list(GET _skarnel_juce_configs 0 _skarnel_juce_config)
get_filename_component(_skarnel_juce_cmake_dir ${_skarnel_juce_config} DIRECTORY)

# Where the installed package keeps its modules, as its own config file says.
file(STRINGS ${_skarnel_juce_config} _skarnel_modules_line REGEX "^set\\(JUCE_MODULES_DIR \"")
string(REGEX REPLACE "^set\\(JUCE_MODULES_DIR \"([^\"]+)\".*" "\\1" _skarnel_installed_modules "${_skarnel_modules_line}")
if(NOT IS_DIRECTORY "${_skarnel_installed_modules}")
    message(FATAL_ERROR "cannot find the JUCE modules named in ${_skarnel_juce_config}")
endif()

file(GLOB SKARNEL_JUCE_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch)
list(SORT SKARNEL_JUCE_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SKARNEL_JUCE_PATCHES})

set(_skarnel_copy ${PROJECT_BINARY_DIR}/juce-patched)
set(_skarnel_stamp_text "${_skarnel_juce_config}")
foreach(patch IN LISTS SKARNEL_JUCE_PATCHES)
    file(SHA256 ${patch} hash)
    string(APPEND _skarnel_stamp_text ";${hash}")
endforeach()
set(_skarnel_stamp ${_skarnel_copy}/patches.stamp)
set(_skarnel_previous "")
if(EXISTS ${_skarnel_stamp})
    file(READ ${_skarnel_stamp} _skarnel_previous)
endif()

# The patches are applied to a fresh staging copy; the copy the build reads then takes only
# the files whose content differs. Files no patch touches keep their installed dates, and a
# new or changed patch rebuilds only what includes the files it changes, not the framework.
if(NOT _skarnel_previous STREQUAL _skarnel_stamp_text)
    find_program(SKARNEL_PATCH_PROGRAM patch REQUIRED)
    set(_skarnel_staging ${PROJECT_BINARY_DIR}/juce-patched-staging)
    file(REMOVE_RECURSE ${_skarnel_staging})
    file(MAKE_DIRECTORY ${_skarnel_staging})
    file(COPY ${_skarnel_installed_modules}/ DESTINATION ${_skarnel_staging}/modules)
    file(COPY ${_skarnel_juce_cmake_dir}/ DESTINATION ${_skarnel_staging}/cmake)

    # The copied package loads the copied modules and helper scripts; the prebuilt tools
    # (juceaide, the LV2 helper) stay where Debian installed them.
    file(READ ${_skarnel_staging}/cmake/JUCEConfig.cmake config)
    string(REPLACE "${_skarnel_installed_modules}" "${_skarnel_copy}/modules" config "${config}")
    string(REPLACE "${_skarnel_juce_cmake_dir}/JUCE" "${_skarnel_copy}/cmake/JUCE" config "${config}")
    string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}/LV2_HELPER.cmake" "${_skarnel_juce_cmake_dir}/LV2_HELPER.cmake" config "${config}")
    file(WRITE ${_skarnel_staging}/cmake/JUCEConfig.cmake "${config}")

    foreach(patch IN LISTS SKARNEL_JUCE_PATCHES)
        get_filename_component(name ${patch} NAME)
        execute_process(COMMAND ${SKARNEL_PATCH_PROGRAM} -p1 --batch --dry-run --reverse --forward --silent -i ${patch}
                        WORKING_DIRECTORY ${_skarnel_staging}/modules RESULT_VARIABLE already OUTPUT_QUIET ERROR_QUIET)
        if(already EQUAL 0)
            message(FATAL_ERROR "JUCE patch ${name}: the installed JUCE already has this change; drop the patch")
        endif()
        execute_process(COMMAND ${SKARNEL_PATCH_PROGRAM} -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch -i ${patch}
                        WORKING_DIRECTORY ${_skarnel_staging}/modules RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT failed EQUAL 0)
            message(FATAL_ERROR "JUCE patch ${name} no longer applies to the installed JUCE:\n${out}")
        endif()
        message(STATUS "JUCE patch applied: ${name}")
    endforeach()

    file(GLOB_RECURSE _skarnel_staged RELATIVE ${_skarnel_staging} ${_skarnel_staging}/*)
    file(GLOB_RECURSE _skarnel_copied RELATIVE ${_skarnel_copy} ${_skarnel_copy}/*)
    foreach(stale IN LISTS _skarnel_copied)
        if(NOT stale IN_LIST _skarnel_staged AND NOT stale STREQUAL "patches.stamp")
            file(REMOVE ${_skarnel_copy}/${stale})
        endif()
    endforeach()
    foreach(staged IN LISTS _skarnel_staged)
        get_filename_component(folder ${_skarnel_copy}/${staged} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(COPY_FILE ${_skarnel_staging}/${staged} ${_skarnel_copy}/${staged} ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE ${_skarnel_staging})
    file(WRITE ${_skarnel_stamp} "${_skarnel_stamp_text}")
endif()

set(JUCE_DIR ${_skarnel_copy}/cmake CACHE PATH "The patched copy of JUCE the build uses" FORCE)
find_package(JUCE ${SKARNEL_JUCE_VERSION} EXACT CONFIG REQUIRED PATHS ${_skarnel_copy}/cmake NO_DEFAULT_PATH)
