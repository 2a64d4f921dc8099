#pragma once

#include <clap/clap.h>

#include <atomic>
#include <memory>

namespace tamsel
{
    // The framework's message loop on Linux, as CLAP hosts see it. Until an editor is open, and
    // whenever the host offers no timer-support, the framework runs its own message thread. While
    // at least one editor is open in a host that offers timer-support, the host's main thread
    // becomes the message thread: a 20 ms host timer pumps the framework's queue and, when the
    // host also offers posix-fd-support, the framework's file descriptors (its message queue and
    // the X11 connection) are watched by the host so events arrive without waiting for the timer.
    // One object is shared by every instance of the plug-in in the process; all calls come on
    // the host's main thread.
    class ClapEventLoop
    {
    public:
        ClapEventLoop();
        ~ClapEventLoop();

        // One plug-in instance's way into its host's event loop.
        struct Client
        {
            const clap_host_t* host = nullptr;
            const clap_host_timer_support_t* timers = nullptr;
            const clap_host_posix_fd_support_t* fds = nullptr;
            clap_id timerId = CLAP_INVALID_ID;
            bool attached = false;
        };

        static constexpr unsigned int timerPeriodMs = 20;

        // True when the host now drives the message loop for this client.
        bool attach (Client& client);
        void detach (Client& client);

        // True while some host drives the loop (the framework's own thread is stopped). Any thread.
        bool isHostDriven() const noexcept;

        // How many times a host has called into the loop (a timer or a descriptor). Between two
        // such calls the host's own loop ran, where it could also take our events. Any thread.
        unsigned int getHostTurns() const noexcept  { return hostTurns.load(); }

        void timerFired (Client& client, clap_id timerId);

        // Hands the framework the window events that Xlib has already read off the connection.
        // The framework looks for X events only when the connection's descriptor turns readable,
        // so events that one of its own round trips (a pointer query, a property read) pulled
        // into Xlib's queue wait there until more arrive: a key press could sit until the mouse
        // next moves. Message thread only; cheap when nothing waits.
        static void deliverQueuedWindowEvents();
        void fdReady (Client& client, int fd, clap_posix_fd_flags_t flags);

    private:
        // Keeps the framework's internal headers, and X11's macros, out of the includers.
        struct Impl;
        std::unique_ptr<Impl> impl;
        std::atomic<unsigned int> hostTurns { 0 };

        ClapEventLoop (const ClapEventLoop&) = delete;
        ClapEventLoop& operator= (const ClapEventLoop&) = delete;
    };
}
