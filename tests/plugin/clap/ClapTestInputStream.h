/*
 * Serves a byte vector to a plug-in through a clap_istream_t whose read callback finds this object
 * again through ctx, copies the next bytes and advances position. Each read yields the smallest of
 * what is left, what was asked and chunkSize: with 10 bytes, chunkSize 4 and reads of 100 it
 * yields 4, 4, 2, then 0, or -1 with errorAtEnd.
 */
#pragma once

#include <clap/clap.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vevodovaru::test
{
    // A host's state stream out of memory that hands over at most chunkSize bytes per read, and
    // can be told to report an error once the data is exhausted.
    class ClapTestInputStream
    {
    public:
        explicit ClapTestInputStream (std::vector<uint8_t> dataIn, std::size_t chunkSizeIn = SIZE_MAX, bool errorAtEndIn = false)
            : data (std::move (dataIn)), chunkSize (chunkSizeIn), errorAtEnd (errorAtEndIn)
        {
            // ctx points at this very object, which is why copying is deleted: a copy's stream
            // would still lead back to the original.
            stream.ctx = this;
            stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
            {
                auto& self = *static_cast<ClapTestInputStream*> (s->ctx);
                ++self.calls;
                const auto remaining = self.data.size() - self.position;

                if (remaining == 0)
                    return self.errorAtEnd ? -1 : 0;

                const auto n = (std::size_t) std::min<uint64_t> ({ (uint64_t) remaining, size, (uint64_t) self.chunkSize });
                std::memcpy (buffer, self.data.data() + self.position, n);
                self.position += n;
                return (int64_t) n;
            };
        }

        ClapTestInputStream (const ClapTestInputStream&) = delete;
        ClapTestInputStream& operator= (const ClapTestInputStream&) = delete;

        const clap_istream_t* get() const noexcept  { return &stream; }

        // Counts every read, including the ones that find nothing left.
        int calls = 0;

    private:
        clap_istream_t stream {};
        std::vector<uint8_t> data;
        std::size_t position = 0;
        std::size_t chunkSize;
        bool errorAtEnd;
    };
}
