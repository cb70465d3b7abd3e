# The project's own code is built in layers (object libraries) that see only the JUCE
# modules they are meant to use. The JUCE modules themselves are compiled once, by the
# target that finally links a layer: the plug-in's shared code, or a test or tool.

# Settings every piece of code that touches JUCE compiles with, the plug-in and the
# layers alike, so that all of them see the same declarations.
add_library(skarnel_config INTERFACE)
target_compile_definitions(skarnel_config INTERFACE
    # Keep the VST3 class identifiers built from 0xABCDEF01, the type word and the codes.
    JUCE_VST3_CAN_REPLACE_VST2=0
    # SDK version string carried by the VST3 class descriptions.
    "kVstVersionString=\"VST 3.8.0\""
    # Debian's JUCE ignores the LV2URI argument; the settings header reads this instead.
    "JucePlugin_LV2URI=\"${SKARNEL_LV2_URI}\""
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_HOST_CROSS_PLATFORM_UID=1)
# No fused multiply-adds: they round differently, and the processing (its tanh above all)
# is meant to give the same bits on every CPU and compiler. Tests and tools that evaluate
# the same formulas do so under the same rule.
target_compile_options(skarnel_config INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-ffp-contract=off>)
target_link_libraries(skarnel_config INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags
    $<TARGET_NAME_IF_EXISTS:skarnel_windows_libraries>)

# skarnel_add_layer(NAME SOURCES ... MODULES ... [DEPENDS ...])
# An object library of our code, compiled against the headers of MODULES only (and those
# modules' own dependencies, which must be listed too). Its includes are written from
# the source root ("dsp/Distortion.h").
function(skarnel_add_layer name)
    cmake_parse_arguments(LAYER "" "" "SOURCES;MODULES;DEPENDS" ${ARGN})
    add_library(${name} OBJECT ${LAYER_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/source)
    target_include_directories(${name} SYSTEM PRIVATE ${JUCE_MODULES_DIR})
    set(available)
    foreach(module IN LISTS LAYER_MODULES)
        list(APPEND available JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    target_compile_definitions(${name} PRIVATE
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        $<IF:$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
        ${available})
    target_link_libraries(${name} PUBLIC skarnel_config ${LAYER_DEPENDS})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    skarnel_apply_sanitizers(${name})
endfunction()

# skarnel_check_includes(FOLDER FORBIDDEN ...)
# Fails the configure step when a file under source/FOLDER includes a header whose path
# contains one of the FORBIDDEN texts: the layers may depend only in the allowed directions.
function(skarnel_check_includes folder)
    file(GLOB_RECURSE files ${PROJECT_SOURCE_DIR}/source/${folder}/*.h ${PROJECT_SOURCE_DIR}/source/${folder}/*.cpp)
    foreach(file IN LISTS files)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
        file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            foreach(forbidden IN LISTS ARGN)
                string(FIND "${line}" "${forbidden}" at)
                if(NOT at EQUAL -1)
                    file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
                    message(FATAL_ERROR "${shown}: '${line}' crosses a layer boundary: source/${folder} may not include ${forbidden}")
                endif()
            endforeach()
        endforeach()
    endforeach()
endfunction()
