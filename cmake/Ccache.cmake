# Use ccache when it is there. CCACHE_BASEDIR and CCACHE_SLOPPINESS=time_macros (juce_core uses
# __DATE__/__TIME__) are set by the caller's environment, see .ci/run.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(ORNVESK_CCACHE ccache)
    if(ORNVESK_CCACHE)
        set(CMAKE_C_COMPILER_LAUNCHER "${ORNVESK_CCACHE}")
        set(CMAKE_CXX_COMPILER_LAUNCHER "${ORNVESK_CCACHE}")
    endif()
endif()
