#pragma once

#include <juce_events/juce_events.h>

// Bounded waits for the tests that meet other threads: every wait gives up after its limit, so a
// fault shows as a failed expectation rather than a hanging test program.
namespace waiting
{
    // Runs the message loop (the test thread is the message thread) until done() holds.
    template <typename Predicate>
    bool dispatchUntil (Predicate done, int limitMs = 15000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    // Sleeps until done() holds, without running the message loop (posted calls stay queued).
    template <typename Predicate>
    bool sleepUntil (Predicate done, int limitMs = 15000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }
}
