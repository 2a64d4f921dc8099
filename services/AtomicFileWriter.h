#pragma once

#include <juce_core/juce_core.h>

namespace tamsel
{
    // Replaces a small file as a whole: the text goes to a fresh, uniquely named sibling first,
    // which is then moved over the target. Readers therefore see either the old or the new content,
    // never a half-written file, and two writers saving at the same moment never share a scratch file.
    class AtomicFileWriter
    {
    public:
        enum class LineEnds
        {
            asWritten, // the text's own line feeds
            crlf       // every line feed written as CR LF (a CR LF already present stays as it is)
        };

        // Writes text as UTF-8 without a byte-order mark. Returns true when the target now holds it;
        // on any failure the target is left as it was and no scratch file stays behind.
        static bool writeText (const juce::File& target, const juce::String& text,
                               LineEnds lineEnds = LineEnds::asWritten);

        // A sibling of target that does not exist yet: "." + the target's name + a random hex
        // number + ".tmp". Hidden on Unix-like systems so that folder listings stay clean.
        static juce::File makeScratchSibling (const juce::File& target);
    };
}
