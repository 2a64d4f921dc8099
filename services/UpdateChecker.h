#pragma once

#include "services/AsyncHttpGet.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tamsel
{
    // Looks once per instance for a newer published release. Construction fetches the maker's
    // versions file; when this product's entry names a newer version, latestVersion and downloadUrl
    // are set on the message thread for the settings panel to show. Nothing is retried or stored.
    class UpdateChecker
    {
    public:
        // Asks the maker's server (the build's versions-file address).
        UpdateChecker (juce::String productId, juce::String currentVersion);

        // Asks the given address instead (a staging server, or a local one in tests). onCheckFinished,
        // when given, runs on the message thread once the response has been handled, whatever it held;
        // it does not run for a check cut short by destruction.
        UpdateChecker (juce::String productId, juce::String currentVersion, juce::URL versionsFileUrl,
                       std::function<void()> onCheckFinished = {});

        // Cancels a request in flight (waiting at most 4000 ms for its thread). A result that is
        // being handled on the message thread at that moment is finished first; later ones are ignored.
        ~UpdateChecker();

        UpdateChecker (const UpdateChecker&) = delete;
        UpdateChecker& operator= (const UpdateChecker&) = delete;

        // 1 when a is newer than b, -1 when older, 0 when equal. Dotted parts compare numerically;
        // a missing part counts as 0 and a part's value is its leading integer ("2-beta" is 2, "r2" is 0).
        static int compareVersions (const juce::String& a, const juce::String& b);

        static juce::String getDefaultVersionsFileUrl();
        static juce::String getFallbackDownloadPage();

    private:
        juce::String productId;

    public:
        // Read by the settings panel on the message thread; written only there, by the response.
        juce::String currentVersion;
        juce::String latestVersion;
        juce::String downloadUrl;

    private:
        // Shared with every copy of the completion callback. The mutex makes the "still alive?" test
        // and the whole response handling one step that destruction on another thread cannot split.
        struct AliveFlag
        {
            std::mutex lock;
            std::atomic<bool> value { true };
        };

        void handleResponse (bool ok, const juce::String& body);

        std::function<void()> onCheckFinished;
        std::shared_ptr<AliveFlag> alive;
        std::unique_ptr<AsyncHttpGet> request;
    };
}
