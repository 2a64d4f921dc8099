# Warnings for our own code only; the framework's sources are built without them (GCC 12 warns
# inside JUCE's ListenerList, and we never build third-party code with -Werror).
add_library(ornvesk_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(ornvesk_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
endif()
