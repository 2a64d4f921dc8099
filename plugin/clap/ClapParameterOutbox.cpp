#include "plugin/clap/ClapParameterOutbox.h"

namespace tamsel
{
    namespace
    {
        // Raises an atomic to at least the given value; other threads may raise it meanwhile.
        void raiseTo (std::atomic<std::uint64_t>& target, std::uint64_t value) noexcept
        {
            auto current = target.load (std::memory_order_relaxed);

            while (current < value && ! target.compare_exchange_weak (current, value, std::memory_order_acq_rel))
            {
            }
        }
    }

    void ClapParameterOutbox::setParameterCount (int count)
    {
        parameterCount = count > 0 ? count : 0;
        states = std::make_unique<ParameterState[]> ((std::size_t) parameterCount);
    }

    void ClapParameterOutbox::push (Kind kind, int parameterIndex, double value) noexcept
    {
        if (parameterIndex < 0 || parameterIndex >= parameterCount)
            return;

        // The number is taken after the parameter changed: whoever reads the values once
        // knownThrough covers this number reads this change or a later one.
        const auto sequence = nextSequence.fetch_add (1, std::memory_order_acq_rel);

        if (! queue.push ({ kind, parameterIndex, value, sequence }))
            raiseTo (states[parameterIndex].lostSequence, sequence);
    }

    void ClapParameterOutbox::markKnownToHost() noexcept
    {
        raiseTo (knownThrough, nextSequence.load (std::memory_order_acquire) - 1);
    }

    void ClapParameterOutbox::beginDelivery() noexcept
    {
        for (int i = 0; i < parameterCount; ++i)
            states[i].setByHost = false;
    }

    void ClapParameterOutbox::noteHostValue (int parameterIndex, double valueTaken) noexcept
    {
        if (parameterIndex < 0 || parameterIndex >= parameterCount)
            return;

        auto& state = states[parameterIndex];
        state.setByHost = true;
        state.heard = valueTaken;
    }

    void ClapParameterOutbox::sendValue (Sink& sink, ParameterState& state, int parameterIndex, double value) noexcept
    {
        // The host has no use for this gesture's begin (it read the change, or set the value
        // itself), but it does for this later value of the same gesture.
        if (state.gestureOpen && ! state.gestureOpenAtHost)
        {
            sink.send (Kind::gestureBegin, parameterIndex, 0.0);
            state.gestureOpenAtHost = true;
        }

        sink.send (Kind::value, parameterIndex, value);
        state.heard = value;
    }

    void ClapParameterOutbox::deliver (Sink& sink) noexcept
    {
        const auto known = knownThrough.load (std::memory_order_acquire);

        // Changes queued before now were made before the host's values of this delivery took
        // effect (or at the same moment): where the host set that parameter, they are older.
        const auto hostValuesFrom = nextSequence.load (std::memory_order_acquire);

        const auto isSuperseded = [&] (const ParameterState& state, std::uint64_t sequence)
        {
            return sequence <= known || (state.setByHost && sequence < hostValuesFrom);
        };

        ClapParameterEventQueue::Event event;

        while (queue.pop (event))
        {
            auto& state = states[event.parameterIndex];
            const bool superseded = isSuperseded (state, event.sequence);

            switch (event.kind)
            {
                case Kind::gestureBegin:
                    state.gestureOpen = true;

                    if (! superseded && ! state.gestureOpenAtHost)
                    {
                        sink.send (Kind::gestureBegin, event.parameterIndex, 0.0);
                        state.gestureOpenAtHost = true;
                    }
                    break;

                case Kind::value:
                    if (! superseded)
                    {
                        sendValue (sink, state, event.parameterIndex, event.value);
                        state.restate = false;
                    }
                    else if (event.sequence <= known)
                    {
                        state.restate = true;
                    }
                    break;

                case Kind::gestureEnd:
                    // Whatever the host knows, a gesture it saw begin must end.
                    state.gestureOpen = false;

                    if (state.gestureOpenAtHost)
                    {
                        sink.send (Kind::gestureEnd, event.parameterIndex, 0.0);
                        state.gestureOpenAtHost = false;
                    }
                    break;
            }
        }

        for (int i = 0; i < parameterCount; ++i)
        {
            auto& state = states[i];
            const auto lostSequence = state.lostSequence.exchange (0, std::memory_order_acq_rel);

            if (lostSequence != 0 && lostSequence <= known)
                state.restate = true;

            if (lostSequence == 0 && ! state.setByHost && ! state.restate)
                continue;

            // The host's value may no longer be the plug-in's (a change in the plug-in crossed
            // it), and a change that did not fit into the queue never reached the host: either
            // way the host gets the value as it is now. Where the host read dropped changes
            // itself, it hears the value as it is now once more, as a plain value, so that a host
            // that lost an edit of its own meanwhile shows the plug-in's value again. Where the
            // host set the parameter in this delivery, its value stands as it is.
            const auto now = sink.currentValue (i);

            if ((lostSequence != 0 && ! isSuperseded (state, lostSequence)) || (state.setByHost && now != state.heard))
                sendValue (sink, state, i, now);
            else if (state.restate && ! state.setByHost)
                sink.send (Kind::value, i, now);

            // Lost events leave the gesture unknown: close what the host has open.
            if (lostSequence != 0)
            {
                if (state.gestureOpenAtHost)
                    sink.send (Kind::gestureEnd, i, 0.0);

                state.gestureOpen = state.gestureOpenAtHost = false;
            }

            state.setByHost = false;
            state.restate = false;
        }
    }
}
