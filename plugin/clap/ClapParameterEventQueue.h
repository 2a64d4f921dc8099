#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tamsel
{
    // Parameter changes and gestures made inside the plug-in (its editor, presets, calibration)
    // on their way to the host. Any thread may push; the host's process() or params.flush() pops,
    // so both ends are wait-free and allocate nothing (a bounded queue after Dmitry Vyukov).
    // The sequence number is the producer's, for telling which changes the host already knows.
    class ClapParameterEventQueue
    {
    public:
        enum class Kind : std::uint8_t { gestureBegin, value, gestureEnd };

        struct Event
        {
            Kind kind = Kind::value;
            int parameterIndex = 0;
            double value = 0.0;
            std::uint64_t sequence = 0;
        };

        static constexpr std::size_t capacity = 1024;

        ClapParameterEventQueue() noexcept
        {
            for (std::size_t i = 0; i < capacity; ++i)
                cells[i].sequence.store (i, std::memory_order_relaxed);
        }

        // False when the queue is full (the host has not drained it for a long time).
        bool push (const Event& event) noexcept
        {
            auto position = enqueuePosition.load (std::memory_order_relaxed);

            for (;;)
            {
                auto& cell = cells[position & mask];
                const auto sequence = cell.sequence.load (std::memory_order_acquire);
                const auto difference = (std::intptr_t) sequence - (std::intptr_t) position;

                if (difference == 0)
                {
                    if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                    {
                        cell.event = event;
                        cell.sequence.store (position + 1, std::memory_order_release);
                        return true;
                    }
                }
                else if (difference < 0)
                {
                    return false;
                }
                else
                {
                    position = enqueuePosition.load (std::memory_order_relaxed);
                }
            }
        }

        bool pop (Event& event) noexcept
        {
            auto position = dequeuePosition.load (std::memory_order_relaxed);

            for (;;)
            {
                auto& cell = cells[position & mask];
                const auto sequence = cell.sequence.load (std::memory_order_acquire);
                const auto difference = (std::intptr_t) sequence - (std::intptr_t) (position + 1);

                if (difference == 0)
                {
                    if (dequeuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                    {
                        event = cell.event;
                        cell.sequence.store (position + capacity, std::memory_order_release);
                        return true;
                    }
                }
                else if (difference < 0)
                {
                    return false;
                }
                else
                {
                    position = dequeuePosition.load (std::memory_order_relaxed);
                }
            }
        }

    private:
        static_assert ((capacity & (capacity - 1)) == 0, "the capacity must be a power of two");
        static constexpr std::size_t mask = capacity - 1;

        struct Cell
        {
            std::atomic<std::size_t> sequence { 0 };
            Event event;
        };

        std::array<Cell, capacity> cells;
        alignas (64) std::atomic<std::size_t> enqueuePosition { 0 };
        alignas (64) std::atomic<std::size_t> dequeuePosition { 0 };

        ClapParameterEventQueue (const ClapParameterEventQueue&) = delete;
        ClapParameterEventQueue& operator= (const ClapParameterEventQueue&) = delete;
    };
}
