#include "services/AtomicFileWriter.h"

namespace tamsel
{
    namespace
    {
        // "." + name + "." and ".tmp" around the hex tag that makeScratchSibling draws.
        juce::String scratchPrefix (const juce::File& target) { return "." + target.getFileName() + "."; }
        const char* const scratchSuffix = ".tmp";
        constexpr int maxTagLength = 16; // a 64-bit number in hex
    }

    juce::File AtomicFileWriter::makeScratchSibling (const juce::File& target)
    {
        juce::Random random;
        const auto folder = target.getParentDirectory();

        for (;;)
        {
            const auto tag = juce::String::toHexString (random.nextInt64());
            auto candidate = folder.getChildFile (scratchPrefix (target) + tag + scratchSuffix);

            if (! candidate.exists())
                return candidate;
        }
    }

    bool AtomicFileWriter::isScratchNameFor (const juce::File& target, const juce::String& fileName)
    {
        const auto prefix = scratchPrefix (target);

        if (! fileName.startsWith (prefix) || ! fileName.endsWith (scratchSuffix))
            return false;

        const auto tag = fileName.substring (prefix.length(), fileName.length() - (int) std::strlen (scratchSuffix));
        return tag.isNotEmpty() && tag.length() <= maxTagLength && tag.containsOnly ("0123456789abcdef");
    }

    void AtomicFileWriter::removeStaleScratchFiles (const juce::File& target, juce::RelativeTime minimumAge)
    {
        const auto folder = target.getParentDirectory();

        if (! folder.isDirectory())
            return;

        const auto staleBefore = juce::Time::getCurrentTime() - minimumAge;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto& file = entry.getFile();

            if (isScratchNameFor (target, file.getFileName()) && ! file.isDirectory()
                && file.getLastModificationTime() < staleBefore)
                file.deleteFile();
        }
    }

    bool AtomicFileWriter::readToEnd (juce::FileInputStream& in, std::string& content, size_t maxBytes)
    {
        content.clear();

        if (! in.openedOk())
            return false;

        char buffer[4096];

        for (;;)
        {
            const auto numRead = in.read (buffer, (int) sizeof (buffer));

            if (numRead <= 0)
                break;

            if (content.size() + (size_t) numRead > maxBytes)
                return false;

            content.append (buffer, (size_t) numRead);
        }

        return in.getStatus().wasOk();
    }

    bool AtomicFileWriter::readWholeFile (const juce::File& file, std::string& content, size_t maxBytes)
    {
        juce::FileInputStream in (file);
        return readToEnd (in, content, maxBytes);
    }

    bool AtomicFileWriter::writeText (const juce::File& target, const juce::String& text, LineEnds lineEnds)
    {
        // The framework's move falls back to deleting the destination, which would remove an empty
        // folder standing where the file should be: a file write never replaces a folder.
        if (target.isDirectory())
            return false;

        removeStaleScratchFiles (target);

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
