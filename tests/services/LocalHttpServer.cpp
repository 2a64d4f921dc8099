/*
 * Implements the loopback test server. Its factories fix at construction whether it answers, the
 * constructor binds a listener to an OS-chosen port and starts serve on a thread, and the
 * destructor ends that loop through the atomic stopping flag. After start, only serve touches the
 * listener and heldConnections; the counters are atomics read from the test thread.
 */
#include "services/LocalHttpServer.h"

std::unique_ptr<LocalHttpServer> LocalHttpServer::answering (int status, juce::String body, juce::String contentType)
{
    // Only 200 and 404 get their usual reason phrase; other codes say Status. Content-Length
    // counts UTF-8 bytes, the same count write sends.
    const auto reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
    juce::String response;
    response << "HTTP/1.1 " << status << " " << reason << "\r\n"
             << "Content-Type: " << contentType << "\r\n"
             << "Content-Length: " << (int) body.getNumBytesAsUTF8() << "\r\n"
             << "Connection: close\r\n\r\n"
             << body;
    return std::unique_ptr<LocalHttpServer> (new LocalHttpServer (true, response));
}

std::unique_ptr<LocalHttpServer> LocalHttpServer::silent()
{
    return std::unique_ptr<LocalHttpServer> (new LocalHttpServer (false, {}));
}

int LocalHttpServer::findClosedPort()
{
    juce::StreamingSocket probe;
    // Port 0 lets the OS pick a free port; closing the probe leaves nothing listening there, so
    // connections are refused.
    probe.createListener (0, "127.0.0.1");
    const int freePort = probe.getBoundPort();
    probe.close();
    return freePort;
}

LocalHttpServer::LocalHttpServer (bool answer, juce::String fixedResponse)
    : answers (answer), response (std::move (fixedResponse))
{
    // If binding fails, port stays 0 and getUrl points at port 0.
    if (listener.createListener (0, "127.0.0.1"))
        port = listener.getBoundPort();

    // Started last, after every member the thread reads has been initialised.
    thread = std::thread ([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    stopping = true;
    // serve rechecks stopping after each 20 ms wait, or after up to about two seconds in
    // readRequestHead, so join returns within that.
    thread.join();
}

juce::String LocalHttpServer::getUrl (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

void LocalHttpServer::readRequestHead (juce::StreamingSocket& client)
{
    juce::MemoryBlock head;
    char chunk[1024];

    // At most 100 waits of 20 ms, about two seconds in all. The head is read only up to its blank
    // line and never parsed.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (client.waitUntilReady (true, 20) != 1)
            continue;

        const int got = client.read (chunk, (int) sizeof (chunk), false);

        if (got <= 0)
            return;

        head.append (chunk, (size_t) got);

        if (head.toString().contains ("\r\n\r\n"))
            return;
    }
}

void LocalHttpServer::serve()
{
    while (! stopping)
    {
        // Poll the held connections for a client that hung up.
        for (auto& held : heldConnections)
        {
            if (held != nullptr && held->waitUntilReady (true, 0) == 1)
            {
                char byte;

                // A readable socket that yields no byte means the client closed it; a byte
                // actually sent is just dropped.
                if (held->read (&byte, 1, false) <= 0)
                {
                    ++closedByClient;
                    held.reset();
                }
            }
        }

        if (listener.waitUntilReady (true, 20) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

        if (client == nullptr)
            continue;

        readRequestHead (*client);
        ++requests;

        if (answers)
        {
            client->write (response.toRawUTF8(), (int) response.getNumBytesAsUTF8());
            client->close();
        }
        else
        {
            // The silent server keeps the socket open, so the client waits for a reply that never
            // comes.
            heldConnections.push_back (std::move (client));
        }
    }
}
