#pragma once

#include <clap/clap.h>

#include "ClapOutputEventList.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace vevodovaru::test
{
    // The host side of one plug-in instance: a clap_host_t whose extensions can be left out, that
    // counts what the plug-in asks of it, and whose main-thread event loop (timers, watched file
    // descriptors, on_main_thread callbacks) runs on the thread that created it when the test
    // pumps it.
    class ClapTestHost
    {
    public:
        struct Options
        {
            bool params = true;
            bool latency = true;
            bool state = true;
            bool gui = true;
            bool audioPorts = true;
            bool threadCheck = true;
            bool timerSupport = true;
            bool posixFdSupport = true;
            // How the host answers request_flush: by flushing on its main thread soon after, as
            // most hosts do, or (false) only by setting a flag that its process() would read,
            // as Qtractor does.
            bool flushesWhenAsked = false;
            // Whether request_callback leads to on_main_thread (Qtractor's does nothing).
            bool honoursCallbackRequests = true;
        };

        ClapTestHost();
        explicit ClapTestHost (Options options);

        ClapTestHost (const ClapTestHost&) = delete;
        ClapTestHost& operator= (const ClapTestHost&) = delete;

        const clap_host_t* get() const noexcept  { return &host; }

        // The instance that timers, descriptors and main-thread callbacks are delivered to.
        void setPlugin (const clap_plugin_t* plugin) noexcept  { pluginInstance = plugin; }

        // Runs the main thread's event loop for a while, or until the condition holds.
        void runEventLoop (std::chrono::milliseconds duration);
        bool runEventLoopUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout);

        std::size_t timerCount() const noexcept  { return timers.size(); }
        std::size_t fdCount() const noexcept     { return fds.size(); }

        // Set by the test around the plug-in calls they describe.
        bool activating = false;
        bool processing = false;

        // What the plug-in asked for.
        std::atomic<int> rescans { 0 };
        std::atomic<unsigned int> rescanFlags { 0 };
        std::atomic<int> flushRequests { 0 };
        std::atomic<int> clears { 0 };
        std::atomic<int> callbackRequests { 0 };
        std::atomic<int> restartRequests { 0 };
        std::atomic<int> latencyChanges { 0 };
        std::atomic<int> latencyChangesOutsideActivation { 0 };
        std::atomic<int> dirtyMarks { 0 };
        std::atomic<int> resizeRequests { 0 };
        // Main-thread-only host functions called from elsewhere.
        std::atomic<int> threadViolations { 0 };

        // A values rescan makes the host read every parameter's value, as Qtractor does: what it
        // read, and when.
        std::vector<std::pair<clap_id, double>> valuesReadAtRescan;
        std::chrono::steady_clock::time_point lastValuesRescan {};

        // The value of a parameter read in the last values rescan, or -1 when none was.
        double valueReadAtRescan (clap_id id) const;

        // What the host's own flushes took from the plug-in (flushesWhenAsked).
        ClapOutputEventList flushedByHost;
        int hostFlushes = 0;

        // Every call the plug-in made back into the host that asks it to act (rescan, clear,
        // flush, callback, restart, latency, dirty mark, resize).
        int actionCalls() const noexcept
        {
            return rescans + clears + flushRequests + callbackRequests + restartRequests + latencyChanges
                 + dirtyMarks + resizeRequests;
        }

    private:
        struct Timer
        {
            clap_id id;
            std::chrono::milliseconds period;
            std::chrono::steady_clock::time_point due;
        };

        struct WatchedFd
        {
            int fd;
            clap_posix_fd_flags_t flags;
        };

        static ClapTestHost& from (const clap_host_t* host) noexcept;
        static const void* getExtension (const clap_host_t* host, const char* id);
        void noteMainThreadCall() noexcept;

        Options options;
        clap_host_t host {};
        const clap_plugin_t* pluginInstance = nullptr;
        const std::thread::id mainThread = std::this_thread::get_id();

        std::vector<Timer> timers;
        clap_id nextTimerId = 1;
        std::vector<WatchedFd> fds;
        std::atomic<bool> callbackPending { false };
        std::atomic<bool> flushPending { false };

        void readAllValues();
        void flushFromMainThread();
    };
}
