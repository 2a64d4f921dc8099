/*
 * Tests tamsel::UpdateChecker: version comparison, the build's default and environment-overridden
 * addresses, and full checks against LocalHttpServer instances. The servers answer with a fixed
 * versions file, refuse connections or never answer. Each checker is built for product vevodovaru
 * at version 1.0.1 and reports through a finished callback, which the tests count to prove it runs
 * once, or never when the checker is destroyed first. The last three tests cover destruction while
 * connecting, after a response is fetched, and from another thread during the callback.
 */
#include "services/UpdateChecker.h"
#include "services/LocalHttpServer.h"
#include "services/Waiting.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
    struct CompareCase
    {
        const char* a;
        const char* b;
        int expected;
    };

    // Each row is checked both ways, so the table also demands antisymmetry. Missing and empty
    // components count as 0, trailing text after digits is ignored ("1.0.2-beta" equals "1.0.2"),
    // and a component starting with a letter reads as 0. A sign or leading space is honoured, and
    // a 23-digit component still compares above 1.
    const CompareCase compareCases[] = {
        { "", "", 0 },
        { "", "0.0", 0 },
        { "", "1", -1 },
        { "1.0.1", "1.0.1", 0 },
        { "1.0.2", "1.0.1", 1 },
        { "1.0.0", "1.0.1", -1 },
        { "1.0.10", "1.0.9", 1 },
        { "1.1", "1.1.0", 0 },
        { "1.1", "1.0.1", 1 },
        { "2", "1.9.9", 1 },
        { "1.0.2-beta", "1.0.2", 0 },
        { "1.0.2-beta", "1.0.1", 1 },
        { "r2.0", "0.0", 0 },
        { "r2.0", "1.0", -1 },
        { "1..2", "1.0.2", 0 },
        { "1.0.", "1.0", 0 },
        { " 3.0", "2.9", 1 },
        { "-1", "0", -1 },
        { "+2", "1", 1 },
        { "99999999999999999999999", "1", 1 },
    };
}

TEST (UpdateCheckerCompareVersions, TableOfVersionPairs)
{
    for (const auto& c : compareCases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.a + "\" vs \"" + c.b + "\"");
        EXPECT_EQ (tamsel::UpdateChecker::compareVersions (c.a, c.b), c.expected);
        EXPECT_EQ (tamsel::UpdateChecker::compareVersions (c.b, c.a), -c.expected);
    }
}

TEST (UpdateCheckerSettings, BuildAddressesAreHttpsAndTheEnvironmentOverridesTheVersionsFile)
{
    // The current value is saved and restored at the end so later tests keep it; setenv and
    // unsetenv are the POSIX calls.
    const auto testSetting = juce::SystemStats::getEnvironmentVariable ("ORNVESK_VERSIONS_URL", {});

    unsetenv ("ORNVESK_VERSIONS_URL");
    EXPECT_TRUE (tamsel::UpdateChecker::getDefaultVersionsFileUrl().startsWith ("https://"));
    EXPECT_TRUE (tamsel::UpdateChecker::getDefaultVersionsFileUrl().endsWith ("/plugin-versions.json"));
    EXPECT_TRUE (tamsel::UpdateChecker::getFallbackDownloadPage().startsWith ("https://"));

    setenv ("ORNVESK_VERSIONS_URL", "http://127.0.0.1:9/v.json", 1);
    EXPECT_EQ (tamsel::UpdateChecker::getDefaultVersionsFileUrl(), "http://127.0.0.1:9/v.json");

    if (testSetting.isNotEmpty())
        setenv ("ORNVESK_VERSIONS_URL", testSetting.toRawUTF8(), 1);
    else
        unsetenv ("ORNVESK_VERSIONS_URL");
}

namespace
{
    struct VersionsFileCase
    {
        const char* name;
        int status;
        const char* body;
        const char* expectedLatest;
        const char* expectedUrl; // "fallback" stands for the build's download page
    };

    const VersionsFileCase versionsFileCases[] = {
        { "newer with https url", 200,
          R"({"vevodovaru": {"version": "1.0.2", "url": "https://example.test/orn-vesk-1.0.2"}})",
          "1.0.2", "https://example.test/orn-vesk-1.0.2" },
        { "http url links the fixed page", 200,
          R"({"vevodovaru": {"version": "1.0.2", "url": "http://example.test/download"}})",
          "1.0.2", "fallback" },
        { "capitalised scheme links the fixed page", 200,
          R"({"vevodovaru": {"version": "1.0.2", "url": "HTTPS://example.test/download"}})",
          "1.0.2", "fallback" },
        { "no url links the fixed page", 200, R"({"vevodovaru": {"version": "1.0.2"}})", "1.0.2", "fallback" },
        { "1.0.10 is newer", 200, R"({"vevodovaru": {"version": "1.0.10", "url": "https://a.test/x"}})", "1.0.10", "https://a.test/x" },
        { "1.1 is newer", 200, R"({"vevodovaru": {"version": "1.1", "url": "https://a.test/y"}})", "1.1", "https://a.test/y" },
        { "numeric version", 200, R"({"vevodovaru": {"version": 2, "url": "https://a.test/z"}})", "2", "https://a.test/z" },
        { "other members ignored", 200,
          R"({"other": {"version": "9.0"}, "vevodovaru": {"version": "1.0.3", "url": "https://a.test/w", "notes": "x"}})",
          "1.0.3", "https://a.test/w" },
        { "same version", 200, R"({"vevodovaru": {"version": "1.0.1", "url": "https://a.test/x"}})", "", "" },
        { "older version", 200, R"({"vevodovaru": {"version": "1.0.0", "url": "https://a.test/x"}})", "", "" },
        { "empty version", 200, R"({"vevodovaru": {"version": "", "url": "https://a.test/x"}})", "", "" },
        { "entry not an object", 200, R"({"vevodovaru": "1.0.2"})", "", "" },
        { "name differs in case", 200, R"({"VevodoVaru": {"version": "1.0.2"}})", "", "" },
        { "other product only", 200, R"({"someotherplugin": {"version": "3.0.0", "url": "https://a.test/x"}})", "", "" },
        { "array at the root", 200, R"([{"vevodovaru": {"version": "1.0.2"}}])", "", "" },
        { "html error page", 404, "<html><body>Not Found</body></html>", "", "" },
        { "empty body", 200, "", "", "" },
    };
}

TEST (UpdateChecker, VersionsFilesTable)
{
    for (const auto& c : versionsFileCases)
    {
        SCOPED_TRACE (c.name);

        // A fresh server per case, so each checker sees exactly one fixed response.
        auto server = LocalHttpServer::answering (c.status, c.body);
        int finished = 0;
        tamsel::UpdateChecker checker ("vevodovaru", "1.0.1", juce::URL (server->getUrl()), [&] { ++finished; });

        // The checker starts its request on construction; the test goes on only once the finished
        // callback has run.
        ASSERT_TRUE (waiting::dispatchUntil ([&] { return finished > 0; }));

        const juce::String expectedUrl = juce::String (c.expectedUrl) == "fallback"
                                             ? tamsel::UpdateChecker::getFallbackDownloadPage()
                                             : juce::String (c.expectedUrl);
        EXPECT_EQ (checker.currentVersion, "1.0.1");
        EXPECT_EQ (checker.latestVersion, juce::String (c.expectedLatest));
        EXPECT_EQ (checker.downloadUrl, expectedUrl);
        // Exactly 1: the callback runs once per check, whatever the response.
        EXPECT_EQ (finished, 1);
    }
}

TEST (UpdateChecker, UnreachableServerFindsNothing)
{
    // Nothing listens on this port, so the connection is refused and the check must still finish
    // with nothing found.
    const auto url = "http://127.0.0.1:" + juce::String (LocalHttpServer::findClosedPort()) + "/plugin-versions.json";
    int finished = 0;
    tamsel::UpdateChecker checker ("vevodovaru", "1.0.1", juce::URL (url), [&] { ++finished; });

    ASSERT_TRUE (waiting::dispatchUntil ([&] { return finished > 0; }));
    EXPECT_TRUE (checker.latestVersion.isEmpty());
    EXPECT_TRUE (checker.downloadUrl.isEmpty());
}

TEST (UpdateChecker, DestroyingWhileConnectingReturnsPromptlyAndChangesNothing)
{
    auto server = LocalHttpServer::silent();
    int finished = 0;
    auto checker = std::make_unique<tamsel::UpdateChecker> ("vevodovaru", "1.0.1", juce::URL (server->getUrl()),
                                                            [&] { ++finished; });

    // Once the silent server has read the request, the checker is left waiting for a reply when it
    // is destroyed.
    ASSERT_TRUE (waiting::sleepUntil ([&] { return server->getRequestCount() == 1; }));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    // Destruction must not wait out the stalled request; the limit is 4 seconds.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 4000.0);

    // Dispatching afterwards lets any posted callback run; none may.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (finished, 0);
}

TEST (UpdateChecker, ResponseArrivingAfterDestructionIsIgnored)
{
    auto server = LocalHttpServer::answering (200, R"({"vevodovaru": {"version": "9.9.9", "url": "https://a.test/x"}})");
    int finished = 0;
    auto checker = std::make_unique<tamsel::UpdateChecker> ("vevodovaru", "1.0.1", juce::URL (server->getUrl()),
                                                            [&] { ++finished; });

    // Let the response be fetched and (most likely) posted, but not handled, before destruction.
    ASSERT_TRUE (waiting::sleepUntil ([&] { return server->getRequestCount() == 1; }));
    // No messages are dispatched during this sleep, so a result posted meanwhile stays unhandled
    // until after destruction.
    juce::Thread::sleep (300);

    checker.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (finished, 0);
}

TEST (UpdateChecker, DestructionOnAnotherThreadWaitsForARunningResponse)
{
    auto server = LocalHttpServer::answering (200, R"({"vevodovaru": {"version": "1.0.2", "url": "https://a.test/x"}})");
    std::unique_ptr<tamsel::UpdateChecker> checker;
    std::thread destroyer;
    std::atomic<bool> destroyed { false };
    // Starts true so the test fails if the callback never records a value.
    bool destroyedWhileHandling = true;
    int finished = 0;

    checker = std::make_unique<tamsel::UpdateChecker> ("vevodovaru", "1.0.1", juce::URL (server->getUrl()), [&]
    {
        ++finished;

        // A host tearing the instance down on its own thread while the response is being handled.
        destroyer = std::thread ([&] { checker.reset(); destroyed = true; });
        juce::Thread::sleep (200);
        // Destruction must block until the callback returns, so after 200 ms destroyed should
        // still be false.
        destroyedWhileHandling = destroyed.load();
    });

    ASSERT_TRUE (waiting::dispatchUntil ([&] { return finished > 0; }));
    destroyer.join();

    EXPECT_FALSE (destroyedWhileHandling);
    EXPECT_TRUE (destroyed.load());
    EXPECT_EQ (checker, nullptr);
}
