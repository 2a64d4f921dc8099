#include "services/AtomicFileWriter.h"

namespace tamsel
{
    juce::File AtomicFileWriter::makeScratchSibling (const juce::File& target)
    {
        juce::Random random;
        const auto folder = target.getParentDirectory();

        for (;;)
        {
            const auto tag = juce::String::toHexString (random.nextInt64());
            auto candidate = folder.getChildFile ("." + target.getFileName() + "." + tag + ".tmp");

            if (! candidate.exists())
                return candidate;
        }
    }

    bool AtomicFileWriter::writeText (const juce::File& target, const juce::String& text, LineEnds lineEnds)
    {
        // The framework's move falls back to deleting the destination, which would remove an empty
        // folder standing where the file should be: a file write never replaces a folder.
        if (target.isDirectory())
            return false;

        const auto scratch = makeScratchSibling (target);
        bool written = false;

        {
            juce::FileOutputStream out (scratch, 16384);

            if (! out.openedOk())
                return false;

            // The stream opens an existing file at its end. A non-empty file here means another
            // writer picked the same random name in the meantime: it is theirs, leave it alone.
            if (out.getPosition() != 0)
                return false;

            written = out.writeText (text, false, false, lineEnds == LineEnds::crlf ? "\r\n" : nullptr);
            out.flush();
            written = written && out.getStatus().wasOk();
        }

        if (written && scratch.replaceFileIn (target))
            return true;

        scratch.deleteFile();
        return false;
    }
}
