/*
 * Implements the test host. A clap_host_t's host_data points back at its ClapTestHost, so every C
 * callback finds its object through from. Extension tables are function-local statics shared by
 * all hosts; each entry still acts on the host passed to it, and getExtension hands out a table
 * only when its Options flag is set. Requests from the plug-in become counters or pending flags.
 * runEventLoopUntil, run by the test on the creating thread, turns those flags into on_main_thread
 * calls and host flushes, fires due timers and polls watched descriptors. These reach the plug-in
 * only after setPlugin has been called.
 */
#include "ClapTestHost.h"

#include <algorithm>
#include <cstring>
#include <poll.h>

namespace vevodovaru::test
{
    // Delegates, so a default host has every extension, ignores flush requests and honours
    // callback requests.
    ClapTestHost::ClapTestHost() : ClapTestHost (Options()) {}

    ClapTestHost::ClapTestHost (Options optionsIn) : options (optionsIn)
    {
        host.clap_version = CLAP_VERSION;
        // from depends on this pointer. Copying is deleted, so no copy can carry a pointer to a
        // different object.
        host.host_data = this;
        host.name = "Orn-Vesk test host";
        host.vendor = "Tamselworks";
        host.url = "";
        host.version = "1.0.0";
        host.get_extension = &ClapTestHost::getExtension;
        // A restart request is only counted. Nothing reactivates the plug-in.
        host.request_restart = [] (const clap_host_t* h) { ++from (h).restartRequests; };
        // Ignored: the test decides itself when to call process.
        host.request_process = [] (const clap_host_t*) {};
        // Always counted, but it leads to on_main_thread only when the options honour callback
        // requests.
        host.request_callback = [] (const clap_host_t* h)
        {
            auto& self = from (h);
            ++self.callbackRequests;

            if (self.options.honoursCallbackRequests)
                self.callbackPending = true;
        };
    }

    // Only valid for a clap_host_t filled by this class's constructor, whose host_data is the
    // owning object.
    ClapTestHost& ClapTestHost::from (const clap_host_t* host) noexcept
    {
        return *static_cast<ClapTestHost*> (host->host_data);
    }

    // Counts a violation when a main-thread-only function is called from another thread, or while
    // the test has marked processing as true.
    void ClapTestHost::noteMainThreadCall() noexcept
    {
        if (std::this_thread::get_id() != mainThread || processing)
            ++threadViolations;
    }

    // The tables are built once, on the first call. Captureless lambdas convert to the plain
    // function pointers the CLAP structs hold.
    const void* ClapTestHost::getExtension (const clap_host_t* h, const char* id)
    {
        // In order: rescan, clear and request_flush.
        static const clap_host_params_t params {
            [] (const clap_host_t* host, clap_param_rescan_flags flags)
            {
                auto& self = from (host);
                self.noteMainThreadCall();
                ++self.rescans;
                // Flags from successive rescans are OR-ed together, so the test can see every kind
                // of rescan requested so far.
                self.rescanFlags |= flags;

                // A values rescan makes the host read every value at once, inside the plug-in's
                // own rescan call.
                if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
                    self.readAllValues();
            },
            [] (const clap_host_t* host, clap_id, clap_param_clear_flags)
            {
                auto& self = from (host);
                self.noteMainThreadCall();
                ++self.clears;
            },
            [] (const clap_host_t* host)
            {
                auto& self = from (host);
                // Unlike rescan and clear, request_flush is only counted and is not checked for
                // thread.
                ++self.flushRequests;

                if (self.options.flushesWhenAsked)
                    self.flushPending = true;
            },
        };

        static const clap_host_latency_t latency {
            [] (const clap_host_t* host)
            {
                auto& self = from (host);
                self.noteMainThreadCall();
                ++self.latencyChanges;

                // activating is set by the test, so this count holds only the latency changes
                // reported at other times.
                if (! self.activating)
                    ++self.latencyChangesOutsideActivation;
            },
        };

        static const clap_host_state_t state {
            [] (const clap_host_t* host)
            {
                auto& self = from (host);
                self.noteMainThreadCall();
                ++self.dirtyMarks;
            },
        };

        // request_resize is counted and always refused. The other GUI requests do nothing or
        // answer false.
        static const clap_host_gui_t gui {
            [] (const clap_host_t*) {},
            [] (const clap_host_t* host, uint32_t, uint32_t) { ++from (host).resizeRequests; return false; },
            [] (const clap_host_t*) { return false; },
            [] (const clap_host_t*) { return false; },
            [] (const clap_host_t*, bool) {},
        };

        // Claims support for every rescan flag. A rescan is only checked for thread.
        static const clap_host_audio_ports_t audioPorts {
            [] (const clap_host_t*, uint32_t) { return true; },
            [] (const clap_host_t* host, uint32_t) { from (host).noteMainThreadCall(); },
        };

        static const clap_host_thread_check_t threadCheck {
            [] (const clap_host_t* host)
            {
                auto& self = from (host);
                // The test calls process on the creating thread, so the processing flag alone
                // tells main-thread work from audio-thread work here.
                return std::this_thread::get_id() == self.mainThread && ! self.processing;
            },
            [] (const clap_host_t* host)
            {
                auto& self = from (host);
                // True only on the creating thread while the test has marked processing as true.
                return std::this_thread::get_id() == self.mainThread && self.processing;
            },
        };

        static const clap_host_timer_support_t timerSupport {
            [] (const clap_host_t* host, uint32_t periodMs, clap_id* timerId)
            {
                auto& self = from (host);
                self.noteMainThreadCall();

                // A null out-pointer is refused before any timer is registered.
                if (timerId == nullptr)
                    return false;

                // Periods are at least 1 ms, so a 0 ms request behaves like 1 ms rather than
                // firing on every loop pass.
                const auto period = std::chrono::milliseconds (std::max<uint32_t> (periodMs, 1));
                *timerId = self.nextTimerId++;
                // The first firing is due one period after registration.
                self.timers.push_back ({ *timerId, period, std::chrono::steady_clock::now() + period });
                return true;
            },
            [] (const clap_host_t* host, clap_id timerId)
            {
                auto& self = from (host);
                self.noteMainThreadCall();
                const auto before = self.timers.size();
                self.timers.erase (std::remove_if (self.timers.begin(), self.timers.end(),
                                                   [timerId] (const Timer& t) { return t.id == timerId; }),
                                   self.timers.end());
                // True only if a timer was removed. An unknown id gives false.
                return self.timers.size() != before;
            },
        };

        static const clap_host_posix_fd_support_t posixFdSupport {
            [] (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags)
            {
                auto& self = from (host);
                self.noteMainThreadCall();

                // A descriptor that is already watched is refused, so each descriptor appears at
                // most once.
                for (const auto& watched : self.fds)
                    if (watched.fd == fd)
                        return false;

                self.fds.push_back ({ fd, flags });
                return true;
            },
            [] (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags)
            {
                auto& self = from (host);
                self.noteMainThreadCall();

                for (auto& watched : self.fds)
                    if (watched.fd == fd)
                        return (watched.flags = flags), true;

                return false;
            },
            [] (const clap_host_t* host, int fd)
            {
                auto& self = from (host);
                self.noteMainThreadCall();
                const auto before = self.fds.size();
                self.fds.erase (std::remove_if (self.fds.begin(), self.fds.end(),
                                                [fd] (const WatchedFd& w) { return w.fd == fd; }),
                                self.fds.end());
                return self.fds.size() != before;
            },
        };

        // A null id is answered before from is used, and so before host_data is touched.
        if (id == nullptr)
            return nullptr;

        const auto& o = from (h).options;
        const auto is = [id] (const char* name) { return std::strcmp (id, name) == 0; };

        // Each known id gives its table only when the matching option is on. Unknown ids give
        // nullptr.
        if (is (CLAP_EXT_PARAMS))            return o.params ? &params : nullptr;
        if (is (CLAP_EXT_LATENCY))           return o.latency ? &latency : nullptr;
        if (is (CLAP_EXT_STATE))             return o.state ? &state : nullptr;
        if (is (CLAP_EXT_GUI))               return o.gui ? &gui : nullptr;
        if (is (CLAP_EXT_AUDIO_PORTS))       return o.audioPorts ? &audioPorts : nullptr;
        if (is (CLAP_EXT_THREAD_CHECK))      return o.threadCheck ? &threadCheck : nullptr;
        if (is (CLAP_EXT_TIMER_SUPPORT))     return o.timerSupport ? &timerSupport : nullptr;
        if (is (CLAP_EXT_POSIX_FD_SUPPORT))  return o.posixFdSupport ? &posixFdSupport : nullptr;
        return nullptr;
    }

    void ClapTestHost::runEventLoop (std::chrono::milliseconds duration)
    {
        // The condition never holds, so the loop runs for the whole duration.
        runEventLoopUntil ([] { return false; }, duration);
    }

    bool ClapTestHost::runEventLoopUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        using Clock = std::chrono::steady_clock;
        // The deadline is fixed once, so time spent in plug-in callbacks counts against the
        // timeout.
        const auto end = Clock::now() + timeout;

        for (;;)
        {
            // The condition is checked before the deadline, so a condition that already holds
            // returns true even with a zero timeout.
            if (condition())
                return true;

            const auto now = Clock::now();

            if (now >= end)
                return false;

            // exchange clears the flag before the call, so a request made during on_main_thread
            // waits for the next pass and cannot recurse.
            if (pluginInstance != nullptr && callbackPending.exchange (false))
                pluginInstance->on_main_thread (pluginInstance);

            // Flush requests are turned into flushes only when flushesWhenAsked set the flag.
            if (pluginInstance != nullptr && flushPending.exchange (false))
                flushFromMainThread();

            // Timers may be unregistered by the callbacks they trigger.
            std::vector<clap_id> due;

            // Due ids are collected before any callback runs, because a callback may change the
            // timer list. Each is rescheduled from now, not from its old due time, so a late pass
            // fires each timer once instead of catching up.
            for (auto& timer : timers)
            {
                if (timer.due <= now)
                {
                    due.push_back (timer.id);
                    timer.due = now + timer.period;
                }
            }

            for (auto timerId : due)
            {
                // An earlier on_timer in the same pass may have unregistered this timer.
                const auto stillThere = std::any_of (timers.begin(), timers.end(), [timerId] (const Timer& t) { return t.id == timerId; });

                // The extension is looked up on every firing. A plug-in without it gets no timer
                // calls.
                if (stillThere && pluginInstance != nullptr)
                    if (auto* support = static_cast<const clap_plugin_timer_support_t*> (pluginInstance->get_extension (pluginInstance, CLAP_EXT_TIMER_SUPPORT)))
                        support->on_timer (pluginInstance, timerId);
            }

            // At most 5 ms and never past the deadline, so the condition is checked often.
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now());
            wait = std::clamp (wait, std::chrono::milliseconds (0), std::chrono::milliseconds (5));

            // The wait is shortened to the next timer's due time, never below zero; for example, a
            // timer due in 2 ms cuts a 5 ms wait to 2 ms.
            for (const auto& timer : timers)
                wait = std::min (wait, std::max (std::chrono::milliseconds (0),
                                                 std::chrono::duration_cast<std::chrono::milliseconds> (timer.due - Clock::now())));

            // Rebuilt on every pass, because the plug-in may have changed the watched descriptors
            // during callbacks.
            std::vector<pollfd> watched;

            for (const auto& w : fds)
                watched.push_back ({ w.fd, (short) (((w.flags & CLAP_POSIX_FD_READ) ? POLLIN : 0) | ((w.flags & CLAP_POSIX_FD_WRITE) ? POLLOUT : 0)), 0 });

            // With no descriptors, the loop sleeps and goes back to the condition and deadline
            // checks.
            if (watched.empty())
            {
                std::this_thread::sleep_for (wait);
                continue;
            }

            // A timeout, a poll error or no plug-in skips delivery for this pass.
            if (poll (watched.data(), (nfds_t) watched.size(), (int) wait.count()) <= 0 || pluginInstance == nullptr)
                continue;

            auto* support = static_cast<const clap_plugin_posix_fd_support_t*> (pluginInstance->get_extension (pluginInstance, CLAP_EXT_POSIX_FD_SUPPORT));

            for (const auto& p : watched)
            {
                // Descriptors with no events are skipped, and so is everything if the plug-in
                // lacks the extension.
                if (p.revents == 0 || support == nullptr)
                    continue;

                clap_posix_fd_flags_t flags = 0;

                if (p.revents & POLLIN)
                    flags |= CLAP_POSIX_FD_READ;

                if (p.revents & POLLOUT)
                    flags |= CLAP_POSIX_FD_WRITE;

                // Error and hangup are reported together with any read or write readiness.
                if (p.revents & (POLLERR | POLLHUP))
                    flags |= CLAP_POSIX_FD_ERROR;
                support->on_fd (pluginInstance, p.fd, flags);
            }
        }
    }

    // Called inside the plug-in's rescan, so it reads values while that call is still running.
    void ClapTestHost::readAllValues()
    {
        const auto* params = pluginInstance != nullptr
                                 ? static_cast<const clap_plugin_params_t*> (pluginInstance->get_extension (pluginInstance, CLAP_EXT_PARAMS))
                                 : nullptr;

        // The time is stored and the list cleared before the extension is checked, so a rescan
        // without the params extension still leaves an empty list and a new time.
        lastValuesRescan = std::chrono::steady_clock::now();
        valuesReadAtRescan.clear();

        if (params == nullptr)
            return;

        // count is asked again on every pass through the loop.
        for (uint32_t i = 0; i < params->count (pluginInstance); ++i)
        {
            clap_param_info_t info {};
            double value = 0.0;

            // A parameter whose info or value cannot be read is left out of the list.
            if (params->get_info (pluginInstance, i, &info) && params->get_value (pluginInstance, info.id, &value))
                valuesReadAtRescan.emplace_back (info.id, value);
        }
    }

    // Linear search that returns the first match. -1 also means the id was not found.
    double ClapTestHost::valueReadAtRescan (clap_id id) const
    {
        for (const auto& [readId, value] : valuesReadAtRescan)
            if (readId == id)
                return value;

        return -1.0;
    }

    // Called only from the event loop after a flush request. It is skipped while the test has
    // marked processing as true.
    void ClapTestHost::flushFromMainThread()
    {
        const auto* params = static_cast<const clap_plugin_params_t*> (pluginInstance->get_extension (pluginInstance, CLAP_EXT_PARAMS));

        if (params == nullptr || processing)
            return;

        // An input list of size 0, so the flush only collects what the plug-in has to send.
        clap_input_events_t noEvents {};
        noEvents.size = [] (const clap_input_events_t*) -> uint32_t { return 0; };
        noEvents.get = [] (const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; };
        ++hostFlushes;
        // Output events go to flushedByHost, so the test can inspect what the host's own flushes
        // received.
        params->flush (pluginInstance, &noEvents, flushedByHost.get());
    }
}
