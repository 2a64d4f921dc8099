#pragma once

#include "plugin/clap/ClapParameterEventQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tamsel
{
    // Parameter changes made inside the plug-in (its editor, presets, calibration) on their way to
    // the host, kept so that after every delivery (a process() or params.flush() call) the value
    // the host last heard for each parameter is the plug-in's own:
    // - a change the host has already read for itself (a values rescan, a state load it started)
    //   is never sent again, so no late gesture turns up when the host next processes; the next
    //   delivery only restates the parameter's value as it is now, without a gesture, so a host
    //   that lost an edit of its own meanwhile shows the plug-in's value again (Qtractor drops
    //   the edits it queued while stopped when it flushes before its first block);
    // - where the host sets a parameter in the delivery that would carry an older queued change,
    //   the host's value stands and the older change is not sent;
    // - gestures reach the host balanced: an end only after a begin it saw, and a begin before
    //   the first value it is sent of a gesture whose own begin it had no need of.
    // Producers on any thread never wait and never allocate; deliveries come from one thread at a
    // time (the host's audio thread while active, else its main thread), as CLAP guarantees.
    class ClapParameterOutbox
    {
    public:
        using Kind = ClapParameterEventQueue::Kind;

        // Where a delivery's events go, in order.
        class Sink
        {
        public:
            virtual ~Sink() = default;
            virtual void send (Kind kind, int parameterIndex, double value) noexcept = 0;
            // The plug-in's value of a parameter now.
            virtual double currentValue (int parameterIndex) const noexcept = 0;
        };

        // [main thread] Before anything else; the only call that allocates.
        void setParameterCount (int count);
        int getParameterCount() const noexcept  { return parameterCount; }

        // [any thread] A change from inside the plug-in, after the parameter took its new value.
        void push (Kind kind, int parameterIndex, double value) noexcept;

        // [any thread] The host knows every value as it is now: call just before a values rescan
        // (the host reads the values in it) and after a state load the host started.
        void markKnownToHost() noexcept;

        // One delivery: beginDelivery(), the host's own values as the plug-in took them, then
        // deliver().
        void beginDelivery() noexcept;
        void noteHostValue (int parameterIndex, double valueTaken) noexcept;
        void deliver (Sink& sink) noexcept;

    private:
        struct ParameterState
        {
            // Delivering thread only.
            bool gestureOpen = false;        // as the queued events have it
            bool gestureOpenAtHost = false;  // as the host was told
            bool setByHost = false;          // in the current delivery
            bool restate = false;            // a change the host read itself was dropped
            double heard = 0.0;              // what the host last heard, for setByHost
            // The latest change that did not fit into the queue, or 0: the host gets the value at
            // the next delivery.
            std::atomic<std::uint64_t> lostSequence { 0 };
        };

        void sendValue (Sink& sink, ParameterState& state, int parameterIndex, double value) noexcept;

        ClapParameterEventQueue queue;
        std::unique_ptr<ParameterState[]> states;
        int parameterCount = 0;

        // Every change gets the next number; changes up to knownThrough the host has read itself.
        std::atomic<std::uint64_t> nextSequence { 1 };
        std::atomic<std::uint64_t> knownThrough { 0 };
    };
}
