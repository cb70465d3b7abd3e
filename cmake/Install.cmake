# What `cmake --install` lays out on Linux, under the prefix (/usr for the Debian packages,
# which split this tree by folder: debian/*.install):
#   lib/vst3/Tavernik Skarnel.vst3/       the VST3 bundle, where hosts look for it
#   lib/lv2/Tavernik Skarnel.lv2/         the LV2 bundle
#   bin/tavernik-skarnel                  the Standalone program, with its desktop entry,
#                                         icon, AppStream metainfo and manual page
#   bin/skarnel-render                    the offline renderer and its manual page
# The plug-in folders are not multiarch (lib/<triplet>): hosts scan lib/vst3 and lib/lv2.
# Everything is taken from the build tree as built; nothing here compiles.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

set(SKARNEL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/linux)
# The command name: the product's name in lower case, words joined by a hyphen.
string(TOLOWER "${SKARNEL_PRODUCT_NAME}" SKARNEL_COMMAND_NAME)
string(REPLACE " " "-" SKARNEL_COMMAND_NAME "${SKARNEL_COMMAND_NAME}")

if("VST3" IN_LIST SKARNEL_FORMATS)
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:TavernikSkarnel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION lib/vst3
        USE_SOURCE_PERMISSIONS
        COMPONENT vst3)
endif()

if("LV2" IN_LIST SKARNEL_FORMATS)
    install(DIRECTORY "${SKARNEL_LV2_BUNDLE_DIR}"
        DESTINATION lib/lv2
        USE_SOURCE_PERMISSIONS
        COMPONENT lv2)
endif()

if("Standalone" IN_LIST SKARNEL_FORMATS)
    install(PROGRAMS "$<TARGET_FILE:TavernikSkarnel_Standalone>"
        DESTINATION bin
        RENAME ${SKARNEL_COMMAND_NAME}
        COMPONENT standalone)
    install(FILES ${SKARNEL_PACKAGING_DIR}/${SKARNEL_COMMAND_NAME}.desktop
        DESTINATION share/applications
        COMPONENT standalone)
    install(FILES ${SKARNEL_PACKAGING_DIR}/${SKARNEL_COMMAND_NAME}.svg
        DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT standalone)
    # The metainfo names the release it describes.
    set(metainfo example.tavernik.skarnel.metainfo.xml)
    configure_file(${SKARNEL_PACKAGING_DIR}/${metainfo}.in ${PROJECT_BINARY_DIR}/packaging/${metainfo} @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/${metainfo}
        DESTINATION share/metainfo
        COMPONENT standalone)
    install(FILES ${SKARNEL_PACKAGING_DIR}/${SKARNEL_COMMAND_NAME}.1
        DESTINATION share/man/man1
        COMPONENT standalone)
endif()

if(SKARNEL_BUILD_TOOLS)
    install(TARGETS skarnel-render
        RUNTIME DESTINATION bin
        COMPONENT tools)
    # Made from the renderer's --help and --version by help2man; tests/packaging checks
    # that it still says what the built renderer says.
    install(FILES ${SKARNEL_PACKAGING_DIR}/skarnel-render.1
        DESTINATION share/man/man1
        COMPONENT tools)
endif()
