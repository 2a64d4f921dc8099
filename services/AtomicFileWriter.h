#pragma once

#include <juce_core/juce_core.h>

#include <string>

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
        // on any failure the target is left as it was and no scratch file stays behind. Scratch
        // files of this target that an interrupted writer left behind are removed first.
        static bool writeText (const juce::File& target, const juce::String& text,
                               LineEnds lineEnds = LineEnds::asWritten);

        // A sibling of target that does not exist yet: "." + the target's name + "." + a random hex
        // number + ".tmp". Hidden on Unix-like systems so that folder listings stay clean.
        static juce::File makeScratchSibling (const juce::File& target);

        // True for the names makeScratchSibling gives for target, and for no other name.
        static bool isScratchNameFor (const juce::File& target, const juce::String& fileName);

        // Deletes the plain files in target's folder that carry one of target's scratch names and
        // were last modified more than minimumAge ago: what a writer killed between writing and
        // moving leaves behind. A writer at work has touched its file more recently than that.
        static void removeStaleScratchFiles (const juce::File& target,
                                             juce::RelativeTime minimumAge = juce::RelativeTime::minutes (1));

        // The readers' half: the file's bytes, read through one open handle until its end, so that
        // a file replaced meanwhile comes out whole, as the old or the new version (a length taken
        // by path could belong to the other one). False when it cannot be opened or read or holds
        // more than maxBytes.
        static bool readWholeFile (const juce::File& file, std::string& content, size_t maxBytes);

        // Reads an open stream from its position to its end, as readWholeFile does.
        static bool readToEnd (juce::FileInputStream& in, std::string& content, size_t maxBytes);
    };
}
