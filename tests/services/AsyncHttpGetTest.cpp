/*
 * Tests the callback contract of the asynchronous GET against a local server. An HTTP error page
 * still comes back with ok true and its body, and a refused connection with ok false and an empty
 * body. Destroying a pending request closes its connection and posts nothing, while a result
 * queued before destruction is still delivered. Each callback records into a shared Outcome, whose
 * count shows how often it ran.
 */
#include "services/AsyncHttpGet.h"
#include "services/LocalHttpServer.h"
#include "services/Waiting.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{
    struct Outcome
    {
        int calls = 0;
        bool ok = false;
        juce::String body;
    };

    tamsel::AsyncHttpGet::Callback recordInto (std::shared_ptr<Outcome> outcome)
    {
        // The lambda captures the shared pointer by value, so every copy of the callback keeps the
        // outcome alive and adds to its use count.
        return [outcome] (bool ok, juce::String body)
        {
            ++outcome->calls;
            outcome->ok = ok;
            outcome->body = body;
        };
    }
}

TEST (AsyncHttpGet, ErrorPageIsHandedOnWithOkTrue)
{
    const juce::String page = "<html><body><h1>404 Not Found</h1></body></html>";
    auto server = LocalHttpServer::answering (404, page, "text/html");
    auto outcome = std::make_shared<Outcome>();

    tamsel::AsyncHttpGet request (juce::URL (server->getUrl ("/missing.json")), 5000, recordInto (outcome));

    ASSERT_TRUE (waiting::dispatchUntil ([&] { return outcome->calls > 0; }));
    // Running the loop on for 200 ms gives a second, unwanted callback the chance to arrive before
    // calls is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_EQ (outcome->calls, 1);
    EXPECT_TRUE (outcome->ok);
    EXPECT_EQ (outcome->body, page);
}

TEST (AsyncHttpGet, RefusedConnectionGivesOkFalseAndEmptyBody)
{
    auto outcome = std::make_shared<Outcome>();
    const auto url = "http://127.0.0.1:" + juce::String (LocalHttpServer::findClosedPort()) + "/plugin-versions.json";

    tamsel::AsyncHttpGet request (juce::URL (url), 3000, recordInto (outcome));

    ASSERT_TRUE (waiting::dispatchUntil ([&] { return outcome->calls > 0; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_EQ (outcome->calls, 1);
    EXPECT_FALSE (outcome->ok);
    EXPECT_TRUE (outcome->body.isEmpty());
}

TEST (AsyncHttpGet, DestroyingWhileServerNeverAnswersCancelsWithoutCallback)
{
    auto server = LocalHttpServer::silent();
    auto outcome = std::make_shared<Outcome>();

    // A connection timeout far beyond the cancellation bound: only cancelling can end this request.
    auto request = std::make_unique<tamsel::AsyncHttpGet> (juce::URL (server->getUrl()), 60000, recordInto (outcome));

    // Waiting until the server has the request means destruction must cancel a connection in
    // progress, not one never made.
    ASSERT_TRUE (waiting::sleepUntil ([&] { return server->getRequestCount() == 1; }));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    request.reset();
    const auto destructionMs = juce::Time::getMillisecondCounterHiRes() - before;

    // Cancelled rather than killed: the bound holds and the connection was really closed.
    EXPECT_LT (destructionMs, 4000.0);
    EXPECT_TRUE (waiting::sleepUntil ([&] { return server->getClosedByClientCount() == 1; }, 5000));

    // Dispatching afterwards would run any callback that had been posted, so a count of 0 shows
    // none was.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (outcome->calls, 0);
}

TEST (AsyncHttpGet, ResultPostedBeforeDestructionIsStillDelivered)
{
    const juce::String json = R"({"vevodovaru": {"version": "1.0.2"}})";
    auto server = LocalHttpServer::answering (200, json);
    auto outcome = std::make_shared<Outcome>();

    auto request = std::make_unique<tamsel::AsyncHttpGet> (juce::URL (server->getUrl()), 5000, recordInto (outcome));

    // The posted call holds its own copy of the callback, and with it one more reference to the
    // outcome: that is how the test sees the result waiting in the queue without running it.
    ASSERT_TRUE (waiting::sleepUntil ([&] { return outcome.use_count() >= 3; }));

    // The queued callback runs only from the message loop, so right after destruction it has not
    // run yet.
    request.reset();
    EXPECT_EQ (outcome->calls, 0);

    ASSERT_TRUE (waiting::dispatchUntil ([&] { return outcome->calls > 0; }));
    EXPECT_EQ (outcome->calls, 1);
    EXPECT_TRUE (outcome->ok);
    EXPECT_EQ (outcome->body, json);
}
