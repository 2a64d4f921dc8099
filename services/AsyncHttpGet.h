#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tamsel
{
    // One HTTP GET on a thread of its own. Constructing the object starts the request; the outcome
    // (ok, body) reaches onDone on the message thread, exactly once for a request that ran to its end.
    // Destroying the object cancels a request still in flight, waits for the thread (at most 4000 ms)
    // and guarantees that a cancelled request calls nothing. A result already posted is delivered
    // even after destruction, so whatever onDone touches must protect itself.
    class AsyncHttpGet : private juce::Thread
    {
    public:
        using Callback = std::function<void (bool ok, juce::String body)>;

        AsyncHttpGet (juce::URL url, int timeoutMs, Callback onDone);
        ~AsyncHttpGet() override;

        AsyncHttpGet (const AsyncHttpGet&) = delete;
        AsyncHttpGet& operator= (const AsyncHttpGet&) = delete;

    private:
        void run() override;

        juce::URL requestUrl;
        int timeoutMs;
        Callback onDone;
        juce::CriticalSection streamLock;
        juce::WebInputStream* activeStream = nullptr;
    };
}
