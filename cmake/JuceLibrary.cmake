# Builds the JUCE modules the plug-in needs into one static library, so that the engine, both
# plug-in formats, the tests and the benchmarks share one compiled copy of the framework.
# Extra compile definitions (for example JUCE_PLUGINHOST_VST3=1 for a hosting test) follow the name.
function(ornvesk_add_juce_library name)
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE
            juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
            juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics
            juce::juce_audio_formats juce::juce_audio_processors juce::juce_dsp
        PUBLIC
            juce::juce_recommended_config_flags
            juce::pkgconfig_JUCE_CURL_LINUX_DEPS
            juce::pkgconfig_JUCE_IMG_LINUX_DEPS
            ZLIB::ZLIB)
    target_compile_definitions(${name}
        PUBLIC
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=1
            JUCE_VST3_CAN_REPLACE_VST2=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_MODAL_LOOPS_PERMITTED=1
            JUCE_STRICT_REFCOUNTEDPOINTER=1
            ${ARGN}
        INTERFACE
            $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    # Module headers and the module configuration travel with the library.
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    # Debian's JUCE uses the system codecs instead of its bundled copies.
    pkg_check_modules(ORNVESK_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
    target_link_libraries(${name} PUBLIC PkgConfig::ORNVESK_CODECS)
endfunction()
