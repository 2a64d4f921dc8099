#include "services/UpdateChecker.h"

#include <limits>

#ifndef ORNVESK_VERSIONS_URL
 #define ORNVESK_VERSIONS_URL "https://www.tamselworks.com/plugin-versions.json"
#endif

#ifndef ORNVESK_DOWNLOAD_PAGE_URL
 #define ORNVESK_DOWNLOAD_PAGE_URL "https://www.tamselworks.com/orn-vesk"
#endif

namespace tamsel
{
    namespace
    {
        constexpr int connectionTimeoutMs = 8000;

        // Leading white space, an optional sign, then decimal digits up to the first other
        // character; no digits reads as 0. Saturates instead of overflowing on absurd lengths.
        juce::int64 readVersionPart (const juce::String& part)
        {
            auto p = part.getCharPointer().findEndOfWhitespace();
            bool negative = false;

            if (*p == '-' || *p == '+')
            {
                negative = (*p == '-');
                ++p;
            }

            constexpr auto limit = std::numeric_limits<juce::int64>::max() / 10 - 10;
            juce::int64 value = 0;

            for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
                value = value < limit ? value * 10 + (juce::int64) (c - '0') : limit;

            return negative ? -value : value;
        }
    }

    UpdateChecker::UpdateChecker (juce::String product, juce::String version)
        : UpdateChecker (std::move (product), std::move (version), juce::URL (getDefaultVersionsFileUrl()))
    {
    }

    UpdateChecker::UpdateChecker (juce::String product, juce::String version, juce::URL versionsFileUrl,
                                  std::function<void()> checkFinished)
        : productId (std::move (product)),
          currentVersion (std::move (version)),
          onCheckFinished (std::move (checkFinished)),
          alive (std::make_shared<AliveFlag>())
    {
        auto onDone = [this, flag = alive] (bool ok, juce::String body)
        {
            const std::lock_guard<std::mutex> guard (flag->lock);

            if (! flag->value.load())
                return;

            handleResponse (ok, body);

            if (onCheckFinished)
                onCheckFinished();
        };

        request = std::make_unique<AsyncHttpGet> (std::move (versionsFileUrl), connectionTimeoutMs, std::move (onDone));
    }

    UpdateChecker::~UpdateChecker()
    {
        {
            // Waits for a response being handled right now on the message thread (only possible when
            // the host destroys the processor on another thread); every later one sees the flag false.
            const std::lock_guard<std::mutex> guard (alive->lock);
            alive->value.store (false);
        }

        request.reset();
    }

    juce::String UpdateChecker::getDefaultVersionsFileUrl()
    {
        // Test hosts and offline studios can point the check elsewhere (tests use a closed
        // loopback port, so no test ever reaches out to the real server).
        const auto overridden = juce::SystemStats::getEnvironmentVariable ("ORNVESK_VERSIONS_URL", {});
        return overridden.isNotEmpty() ? overridden : juce::String (ORNVESK_VERSIONS_URL);
    }
    juce::String UpdateChecker::getFallbackDownloadPage()    { return ORNVESK_DOWNLOAD_PAGE_URL; }

    void UpdateChecker::handleResponse (bool ok, const juce::String& body)
    {
        if (! ok)
            return;

        const auto parsed = juce::JSON::parse (body);
        const auto* root = parsed.getDynamicObject();

        if (root == nullptr || productId.isEmpty())
            return;

        const auto entry = root->getProperty (juce::Identifier (productId));
        const auto version = entry.getProperty ("version", {}).toString();
        const auto url = entry.getProperty ("url", {}).toString();

        if (version.isEmpty() || compareVersions (version, currentVersion) <= 0)
            return;

        latestVersion = version;
        downloadUrl = url.startsWith ("https://") ? url : getFallbackDownloadPage();
    }

    int UpdateChecker::compareVersions (const juce::String& a, const juce::String& b)
    {
        juce::StringArray partsA, partsB;
        partsA.addTokens (a, ".", "");
        partsB.addTokens (b, ".", "");

        const auto count = juce::jmax (partsA.size(), partsB.size());

        for (int i = 0; i < count; ++i)
        {
            const auto x = i < partsA.size() ? readVersionPart (partsA[i]) : 0;
            const auto y = i < partsB.size() ? readVersionPart (partsB[i]) : 0;

            if (x != y)
                return x > y ? 1 : -1;
        }

        return 0;
    }
}
