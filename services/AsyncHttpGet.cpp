#include "services/AsyncHttpGet.h"

#include <juce_events/juce_events.h>

namespace tamsel
{
    AsyncHttpGet::AsyncHttpGet (juce::URL url, int timeout, Callback callback)
        : juce::Thread ("Tamsel HTTP"),
          requestUrl (std::move (url)),
          timeoutMs (timeout),
          onDone (std::move (callback))
    {
        startThread();
    }

    AsyncHttpGet::~AsyncHttpGet()
    {
        signalThreadShouldExit();

        {
            const juce::ScopedLock sl (streamLock);

            // Makes a blocking connect or read inside run() return promptly.
            if (activeStream != nullptr)
                activeStream->cancel();
        }

        stopThread (4000);
    }

    void AsyncHttpGet::run()
    {
        juce::String body;
        bool ok = false;

        {
            juce::WebInputStream stream (requestUrl, false);
            stream.withConnectionTimeout (timeoutMs);

            {
                const juce::ScopedLock sl (streamLock);
                activeStream = &stream;

                // The destructor may have looked for a stream before this one was published.
                if (threadShouldExit())
                    stream.cancel();
            }

            // Some stream back ends report a refused or timed-out connection through isError()
            // rather than through connect()'s result.
            if (! threadShouldExit() && stream.connect (nullptr) && ! stream.isError())
            {
                body = stream.readEntireStreamAsString();
                ok = ! threadShouldExit();
            }

            const juce::ScopedLock sl (streamLock);
            activeStream = nullptr;
        }

        if (threadShouldExit())
            return;

        // The posted call owns copies of everything it needs, so it stays valid when this object
        // is destroyed before the message thread runs it.
        juce::MessageManager::callAsync ([callback = onDone, ok, body]
        {
            if (callback)
                callback (ok, body);
        });
    }
}
