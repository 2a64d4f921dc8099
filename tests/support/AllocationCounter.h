#pragma once

#include <cstddef>

namespace vevodovaru::test
{
    // Counts heap allocations made by the current thread while an instance is alive, through
    // replacements of the global operator new. Used to prove the audio path allocates nothing.
    class AllocationCounter
    {
    public:
        AllocationCounter() noexcept;
        ~AllocationCounter();
        AllocationCounter (const AllocationCounter&) = delete;
        AllocationCounter& operator= (const AllocationCounter&) = delete;

        std::size_t count() const noexcept;
    };
}
