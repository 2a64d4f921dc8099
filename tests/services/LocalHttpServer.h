#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// A tiny HTTP server on 127.0.0.1 for the network tests: it either answers every request with one
// fixed response or accepts connections and never answers. It serves on its own thread until it is
// destroyed, and every wait inside it is bounded.
class LocalHttpServer
{
public:
    static std::unique_ptr<LocalHttpServer> answering (int status, juce::String body,
                                                       juce::String contentType = "application/json");
    static std::unique_ptr<LocalHttpServer> silent();

    // A loopback port on which nothing listens (connections are refused).
    static int findClosedPort();

    ~LocalHttpServer();

    juce::String getUrl (const juce::String& path = "/plugin-versions.json") const;
    int getRequestCount() const noexcept   { return requests.load(); }

    // Connections whose client hung up (seen by the silent server).
    int getClosedByClientCount() const noexcept { return closedByClient.load(); }

private:
    LocalHttpServer (bool answer, juce::String response);
    void serve();
    static void readRequestHead (juce::StreamingSocket& client);

    const bool answers;
    const juce::String response;
    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> requests { 0 };
    std::atomic<int> closedByClient { 0 };
    std::vector<std::unique_ptr<juce::StreamingSocket>> heldConnections;
    std::thread thread;
};
