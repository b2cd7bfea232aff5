# JUCE with plug-in hosting, compiled once for the programs that load the built
# VST3 and LV2 bundles (the host tests and the host benchmark). The plug-in
# itself must not carry hosting, so this is the build tree's second JUCE.
add_library(nimbra_hosting_juce STATIC)
target_compile_definitions(nimbra_hosting_juce PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0)
target_link_libraries(nimbra_hosting_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags
        # Debian's JUCE decodes images with the system's libraries.
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

set(NIMBRA_ARTEFACTS "${CMAKE_BINARY_DIR}/NimbraTruePeakLimiter_artefacts/$<CONFIG>")

# An executable that hosts the built bundles: it sees the hosting JUCE's headers
# and settings, links its compiled modules, and is built after the bundles.
function(nimbra_add_hosting_executable target)
    add_executable(${target} ${ARGN})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:nimbra_hosting_juce,INCLUDE_DIRECTORIES>
                                                 "${PROJECT_SOURCE_DIR}/tests/common")
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:nimbra_hosting_juce,COMPILE_DEFINITIONS>
        NIMBRA_VST3_BUNDLE="${NIMBRA_ARTEFACTS}/VST3/Nimbra True Peak Limiter.vst3"
        NIMBRA_LV2_BUNDLE="${NIMBRA_ARTEFACTS}/LV2/Nimbra True Peak Limiter.lv2"
        NIMBRA_LV2_URI="${NIMBRA_LV2_URI}")
    target_link_libraries(${target} PRIVATE nimbra_hosting_juce)
    add_dependencies(${target} NimbraTruePeakLimiter_VST3_Resources NimbraTruePeakLimiter_LV2_Resources)
endfunction()
