#pragma once

#include <clap/clap.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vevodovaru::test
{
    // A host's state stream into memory that takes at most chunkSize bytes per write, as hosts
    // may, and can be told to fail.
    class ClapTestOutputStream
    {
    public:
        explicit ClapTestOutputStream (std::size_t chunkSizeIn = SIZE_MAX, int64_t failWithIn = 1)
            : chunkSize (chunkSizeIn), failWith (failWithIn)
        {
            stream.ctx = this;
            stream.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
            {
                auto& self = *static_cast<ClapTestOutputStream*> (s->ctx);
                ++self.calls;

                if (self.failWith <= 0)
                    return self.failWith;

                const auto n = (std::size_t) std::min<uint64_t> (size, self.chunkSize);
                const auto* bytes = static_cast<const uint8_t*> (buffer);
                self.data.insert (self.data.end(), bytes, bytes + n);
                return (int64_t) n;
            };
        }

        ClapTestOutputStream (const ClapTestOutputStream&) = delete;
        ClapTestOutputStream& operator= (const ClapTestOutputStream&) = delete;

        const clap_ostream_t* get() const noexcept  { return &stream; }

        std::vector<uint8_t> data;
        int calls = 0;

    private:
        clap_ostream_t stream {};
        std::size_t chunkSize;
        int64_t failWith; // a value of 0 or less is returned from every write instead of writing
    };
}
