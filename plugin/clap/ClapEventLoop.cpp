// The framework's plug-in message thread needs its X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/clap/ClapEventLoop.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

// The framework's plug-in message thread and its host-driven replacement moved into detail/ (and
// namespace juce::detail) after 7.0.5, and the event loop's internal interface was renamed.
#if __has_include(<juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>)
 #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
 namespace tamsel::juceloop { using juce::detail::MessageThread; using juce::detail::HostDrivenEventLoop; }
#else
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
 namespace tamsel::juceloop { using juce::MessageThread; using juce::HostDrivenEventLoop; }
#endif

#if __has_include(<juce_events/native/juce_EventLoopInternal_linux.h>)
 #include <juce_events/native/juce_EventLoopInternal_linux.h>
#else
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace tamsel
{
    // Listens to the framework's Linux event loop so that it hears when the set of watched
    // descriptors changes.
    struct ClapEventLoop::Impl final : private juce::LinuxEventLoopInternal::Listener
    {
        Impl()
        {
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        }

        ~Impl() override
        {
            // The listener is removed first, so no fdCallbacksChanged arrives while the host loop
            // is torn down.
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
            // hostDriven is cleared before the loop is reset, so other threads stop seeing the
            // host-driven mode before it ends.
            hostDriven = false;
            hostLoop.reset();
        }

        bool attach (Client& client)
        {
            // A second attach of the same client returns true without registering a second timer.
            if (client.attached)
                return true;

            // Without a host, timer support or register_timer the client stays detached, and the
            // framework's own thread keeps running.
            if (client.host == nullptr || client.timers == nullptr || client.timers->register_timer == nullptr)
                return false;

            clap_id timerId = CLAP_INVALID_ID;

            // A refused registration, or an invalid id returned with success, leaves the client
            // detached.
            if (! client.timers->register_timer (client.host, timerPeriodMs, &timerId) || timerId == CLAP_INVALID_ID)
                return false;

            client.timerId = timerId;
            client.attached = true;
            clients.push_back (&client);

            // Stops the framework's thread (letting it finish the message in hand) and makes the
            // calling thread, the host's main thread, the message thread.
            if (! hostLoop.has_value())
            {
                // Only the first client creates the host loop; later clients share it.
                hostLoop.emplace();
                hostDriven = true;
            }

            syncFds();
            return true;
        }

        void detach (Client& client)
        {
            if (! client.attached)
                return;

            if (client.timerId != CLAP_INVALID_ID && client.timers != nullptr && client.timers->unregister_timer != nullptr)
                client.timers->unregister_timer (client.host, client.timerId);

            client.timerId = CLAP_INVALID_ID;
            client.attached = false;

            // If this client's host was watching the descriptors, they are unregistered through it
            // before it leaves. The syncFds below then picks another owner and registers them
            // through that host.
            if (fdOwner == &client)
                releaseFds();

            clients.erase (std::remove (clients.begin(), clients.end(), &client), clients.end());

            // When the last client leaves, the host loop is reset.
            if (clients.empty())
            {
                hostDriven = false;
                hostLoop.reset(); // the framework's own thread takes over again
            }
            else
                syncFds();
        }

        void timerFired (Client& client, clap_id timerId)
        {
            // Ticks with another timer id, ticks after detach and ticks with no host loop do
            // nothing.
            if (! client.attached || timerId != client.timerId || ! hostLoop.has_value())
                return;

            // This picks up descriptor changes flagged while the calling thread was not the
            // message thread.
            if (fdSetChanged.load())
                syncFds();

            hostLoop->processPendingEvents();
        }

        void fdReady (Client& client, int fd)
        {
            if (! client.attached || ! hostLoop.has_value())
                return;

            auto* messageManager = juce::MessageManager::getInstance();

            // The thread the host called on becomes the message thread before the descriptor's
            // callback runs on it.
            if (! messageManager->isThisTheMessageThread())
                messageManager->setCurrentThreadAsMessageThread();

            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
        }

        // Also asked from the framework's own thread (a timer deciding how to reach the host).
        bool isHostDriven() const noexcept  { return hostDriven.load(); }

    private:
        // The framework registers or drops a descriptor (its X11 connection opens with the first
        // window, on the message thread); the host hears of it now when we are on that thread,
        // else at the next timer tick.
        void fdCallbacksChanged() override
        {
            // The flag is set first, so that if the sync cannot run here the next timer tick
            // performs it.
            fdSetChanged = true;

            if (hostLoop.has_value())
                if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
                    if (messageManager->isThisTheMessageThread())
                        syncFds();
        }

        Client* pickFdOwner() const
        {
            // The current owner is kept while it is still attached, so descriptors are not moved
            // between hosts without need.
            if (fdOwner != nullptr && std::find (clients.begin(), clients.end(), fdOwner) != clients.end())
                return fdOwner;

            // Otherwise the first client whose host offers both register_fd and unregister_fd is
            // chosen.
            for (auto* client : clients)
                if (client->fds != nullptr && client->fds->register_fd != nullptr && client->fds->unregister_fd != nullptr)
                    return client;

            return nullptr;
        }

        void releaseFds()
        {
            if (fdOwner != nullptr)
                for (auto fd : fdsWithHost)
                    fdOwner->fds->unregister_fd (fdOwner->host, fd);

            fdsWithHost.clear();
            fdOwner = nullptr;
        }

        // Brings the host's set of watched descriptors in line with the framework's, through one
        // instance's host (the framework's descriptors are shared by every instance).
        void syncFds()
        {
            // The flag is cleared before the descriptors are read, so a change that arrives during
            // the sync sets it again.
            fdSetChanged = false;
            auto* owner = pickFdOwner();

            // On a change of owner every descriptor is dropped from the old host and fdsWithHost
            // is emptied, so the loop below registers them all with the new one.
            if (owner != fdOwner)
            {
                releaseFds();
                fdOwner = owner;
            }

            if (fdOwner == nullptr)
                return;

            auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
            // The list is sorted so that binary_search can test membership.
            std::sort (wanted.begin(), wanted.end());

            for (auto it = fdsWithHost.begin(); it != fdsWithHost.end();)
            {
                if (! std::binary_search (wanted.begin(), wanted.end(), *it))
                {
                    fdOwner->fds->unregister_fd (fdOwner->host, *it);
                    it = fdsWithHost.erase (it);
                }
                else
                {
                    ++it;
                }
            }

            // Only descriptors the host accepted are recorded, so a refused one is tried again at
            // the next sync.
            for (auto fd : wanted)
                if (std::find (fdsWithHost.begin(), fdsWithHost.end(), fd) == fdsWithHost.end())
                    if (fdOwner->fds->register_fd (fdOwner->host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
                        fdsWithHost.push_back (fd);
        }

        // Starts the framework's thread while no host drives the loop.
        juce::SharedResourcePointer<juceloop::MessageThread> messageThread;
        // hostLoop holds a value exactly while at least one client is attached.
        std::optional<juceloop::HostDrivenEventLoop> hostLoop;
        std::atomic<bool> hostDriven { false };

        std::vector<Client*> clients;
        // fdOwner is the client whose host holds the descriptors in fdsWithHost. It is null when
        // no attached host offers posix-fd-support.
        Client* fdOwner = nullptr;
        std::vector<int> fdsWithHost;
        std::atomic<bool> fdSetChanged { false };
    };

    ClapEventLoop::ClapEventLoop() : impl (std::make_unique<Impl>()) {}
    ClapEventLoop::~ClapEventLoop() = default;

    bool ClapEventLoop::attach (Client& client)     { return impl->attach (client); }
    void ClapEventLoop::detach (Client& client)     { impl->detach (client); }
    bool ClapEventLoop::isHostDriven() const noexcept { return impl->isHostDriven(); }

    void ClapEventLoop::timerFired (Client& client, clap_id timerId)
    {
        // A turn is counted even when Impl ignores the call.
        ++hostTurns;
        impl->timerFired (client, timerId);
    }

    void ClapEventLoop::fdReady (Client& client, int fd, clap_posix_fd_flags_t)
    {
        ++hostTurns;
        impl->fdReady (client, fd);
    }

    void ClapEventLoop::deliverQueuedWindowEvents()
    {
        // If no window system or display exists yet, there is nothing to deliver.
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        if (display == nullptr)
            return;

        auto* x11 = juce::X11Symbols::getInstance();
        int queued = 0;

        {
            // Xlib's lock is held while the count is read. QueuedAlready counts only the events
            // already in Xlib's queue, without reading the connection.
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            queued = x11->xEventsQueued (display, QueuedAlready);
        }

        if (queued > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
    }
}
