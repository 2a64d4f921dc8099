#pragma once

#include <juce_core/juce_core.h>

namespace vevodovaru::test
{
    // The repository root, for tests that read committed files.
    inline juce::File sourceDir()
    {
       #ifdef ORNVESK_SOURCE_DIR
        return juce::File (ORNVESK_SOURCE_DIR);
       #else
        return juce::File::getCurrentWorkingDirectory();
       #endif
    }
}
