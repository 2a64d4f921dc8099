# ORNVESK_SANITIZE=ON builds everything the unit tests link, the framework included, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and makes every finding fatal. Such a tree is
# for the unit tests only: the plug-ins, their hosting tests and the benchmarks are left out.
# Use a build folder of its own (for example build-sanitize).
option(ORNVESK_SANITIZE "Build the unit tests and everything they link with ASan and UBSan" OFF)

if(ORNVESK_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "ORNVESK_SANITIZE needs GCC or Clang")
    endif()
    # float-cast-overflow is not part of "undefined" in GCC: it catches a NaN or an out-of-range
    # value converted to an integer (as number formatting does). -g1: line tables only, enough
    # for file:line in the reports at little compile cost.
    set(ORNVESK_SANITIZERS address,undefined,float-cast-overflow)
    add_compile_options(-fsanitize=${ORNVESK_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=${ORNVESK_SANITIZERS})
endif()

# The framework's own code is checked like ours, except for null pointers with a length of zero
# handed to memcpy and memcmp (an empty juce::MemoryBlock copied or compared, as juce::URL does):
# declared undefined, harmless in practice, and not ours to change.
function(ornvesk_sanitize_framework target)
    if(ORNVESK_SANITIZE)
        target_compile_options(${target} PRIVATE -fno-sanitize=nonnull-attribute)
    endif()
endfunction()
