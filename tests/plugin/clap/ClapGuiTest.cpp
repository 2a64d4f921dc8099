#include <gtest/gtest.h>

#include "ClapTestModule.h"
#include "ClapTestPlugin.h"
#include "XvfbDisplay.h"

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <memory>
#include <set>

using namespace vevodovaru::test;
using namespace std::chrono_literals;

namespace
{
    [[maybe_unused]] auto* const xvfb = ::testing::AddGlobalTestEnvironment (new XvfbDisplay ("ClapGui"));

    // Xlib's default handler ends the process; with no window manager some of the framework's
    // window property requests fail, which is harmless.
    std::atomic<int> xErrors { 0 };

    int countXError (Display*, XErrorEvent*)
    {
        ++xErrors;
        return 0;
    }

    constexpr int editorWidth = 360;
    constexpr int editorHeight = 649;

    // Centre of the footswitch control. TEMPORARY: this is the framework's generic editor's
    // footswitch toggle; the pedal editor puts its footswitch at the painted one, artwork
    // (303, 827) at 360 / 606, that is (180, 491).
    constexpr int footswitchX = 249;
    constexpr int footswitchY = 100;

    // Parameter: whether the host offers timer-support and posix-fd-support, so that its main
    // thread drives the framework's message loop, or not, so that the framework's own thread does.
    class ClapGui : public ::testing::TestWithParam<bool>
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (XvfbDisplay::isAvailable()) << "no X display: install Xvfb, or run with DISPLAY set";
            ASSERT_TRUE (module.isLoaded()) << module.getError();

            XSetErrorHandler (countXError);
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
            hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 1400, 0, 0, 0);
            XMapWindow (display, hostWindow);
            XSync (display, False);

            // The first-run prompt would sit in front of the pedal.
            const auto settings = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Orn-Vesk");
            settings.createDirectory();
            settings.getChildFile ("first_run.json").replaceWithText ("{\"autoCalibrateAsked\": true}");

            ClapTestHost::Options options;
            options.timerSupport = options.posixFdSupport = hostDrivesLoop();
            host = std::make_unique<ClapTestHost> (options);
            plugin = std::make_unique<ClapTestPlugin> (module, *host);
            ASSERT_TRUE (plugin->isValid());
            ASSERT_NE (plugin->gui, nullptr);
        }

        void TearDown() override
        {
            plugin.reset();
            host.reset();

            if (display != nullptr)
            {
                XDestroyWindow (display, hostWindow);
                XCloseDisplay (display);
            }
        }

        bool hostDrivesLoop() const  { return GetParam(); }

        const clap_plugin_gui_t& gui() const  { return *plugin->gui; }

        void openEditor()
        {
            ASSERT_TRUE (gui().create (plugin->get(), CLAP_WINDOW_API_X11, false));
        }

        void attachEditor()
        {
            clap_window_t window {};
            window.api = CLAP_WINDOW_API_X11;
            window.x11 = hostWindow;
            ASSERT_TRUE (gui().set_parent (plugin->get(), &window));
            ASSERT_TRUE (gui().show (plugin->get()));
            XSync (display, False);
        }

        std::vector<Window> childrenOfHostWindow()
        {
            XSync (display, False);
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            std::vector<Window> result;

            if (XQueryTree (display, hostWindow, &root, &parent, &children, &count) != 0)
            {
                result.assign (children, children + count);
                XFree (children);
            }

            return result;
        }

        Window waitForEditorWindow()
        {
            Window found = 0;
            host->runEventLoopUntil ([&]
            {
                auto children = childrenOfHostWindow();

                if (children.empty())
                    return false;

                XWindowAttributes attributes {};
                XGetWindowAttributes (display, children.front(), &attributes);
                found = attributes.map_state == IsViewable ? children.front() : 0;
                return found != 0;
            }, 5s);
            return found;
        }

        std::pair<int, int> sizeOf (Window window)
        {
            XWindowAttributes attributes {};
            XGetWindowAttributes (display, window, &attributes);
            return { attributes.width, attributes.height };
        }

        // How many different colours the window shows (sampled), as evidence it was painted.
        int coloursIn (Window window)
        {
            const auto [width, height] = sizeOf (window);
            auto* image = XGetImage (display, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

            if (image == nullptr)
                return 0;

            std::set<unsigned long> colours;

            for (int y = 0; y < height; y += 3)
                for (int x = 0; x < width; x += 3)
                    colours.insert (XGetPixel (image, x, y));

            XDestroyImage (image);
            return (int) colours.size();
        }

        void clickAt (Window window, int x, int y)
        {
            int rootX = 0, rootY = 0;
            Window child = 0;
            XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
            XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
            XSync (display, False);
            host->runEventLoop (100ms);
            XTestFakeButtonEvent (display, 1, True, CurrentTime);
            XSync (display, False);
            host->runEventLoop (60ms);
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XSync (display, False);
        }

        static std::vector<std::pair<uint16_t, clap_id>> kindsOf (const ClapOutputEventList& events)
        {
            std::vector<std::pair<uint16_t, clap_id>> result;

            for (const auto& r : events.records)
                result.emplace_back (r.type, r.paramId);

            return result;
        }

        ClapTestModule module;
        std::unique_ptr<ClapTestHost> host;
        std::unique_ptr<ClapTestPlugin> plugin;
        Display* display = nullptr;
        Window hostWindow = 0;
    };
}

TEST_P (ClapGui, EditorOpensEmbeddedInTheHostWindow)
{
    EXPECT_TRUE (gui().is_api_supported (plugin->get(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui().is_api_supported (plugin->get(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui().is_api_supported (plugin->get(), CLAP_WINDOW_API_WAYLAND, false));

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui().get_preferred_api (plugin->get(), &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);

    openEditor();

    // Host-driven: one 20 ms timer, and the framework's descriptors (message queue, X11).
    EXPECT_EQ (host->timerCount(), hostDrivesLoop() ? 1u : 0u);
    EXPECT_EQ (host->fdCount() >= 2, hostDrivesLoop());

    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui().get_size (plugin->get(), &width, &height));
    EXPECT_EQ (width, (uint32_t) editorWidth);
    EXPECT_EQ (height, (uint32_t) editorHeight);
    EXPECT_FALSE (gui().can_resize (plugin->get()));
    EXPECT_TRUE (gui().set_size (plugin->get(), editorWidth, editorHeight));
    EXPECT_FALSE (gui().set_size (plugin->get(), 400, 700));

    attachEditor();
    const auto editorWindow = waitForEditorWindow();
    ASSERT_NE (editorWindow, 0u);
    EXPECT_EQ (sizeOf (editorWindow), std::make_pair (editorWidth, editorHeight));

    host->runEventLoop (400ms);
    EXPECT_GT (coloursIn (editorWindow), 8);

    EXPECT_TRUE (gui().hide (plugin->get()));
    gui().destroy (plugin->get());
    host->runEventLoop (100ms);

    EXPECT_TRUE (childrenOfHostWindow().empty());
    EXPECT_EQ (host->timerCount(), 0u);
    EXPECT_EQ (host->fdCount(), 0u);
    EXPECT_EQ (host->threadViolations.load(), 0);

    // A second editor after the first, as when a user closes and reopens the window.
    openEditor();
    attachEditor();
    EXPECT_NE (waitForEditorWindow(), 0u);
    gui().destroy (plugin->get());
}

TEST_P (ClapGui, HostScaleSizesTheWindow)
{
    openEditor();
    ASSERT_TRUE (gui().set_scale (plugin->get(), 2.0));
    EXPECT_FALSE (gui().set_scale (plugin->get(), 0.0));

    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui().get_size (plugin->get(), &width, &height));
    EXPECT_EQ (width, 2u * editorWidth);
    EXPECT_EQ (height, 2u * editorHeight);

    attachEditor();
    const auto editorWindow = waitForEditorWindow();
    ASSERT_NE (editorWindow, 0u);
    host->runEventLoopUntil ([&] { return sizeOf (editorWindow) == std::make_pair (2 * editorWidth, 2 * editorHeight); }, 2s);
    EXPECT_EQ (sizeOf (editorWindow), std::make_pair (2 * editorWidth, 2 * editorHeight));

    ASSERT_TRUE (gui().set_scale (plugin->get(), 1.0));
    ASSERT_TRUE (gui().get_size (plugin->get(), &width, &height));
    EXPECT_EQ (width, (uint32_t) editorWidth);
    EXPECT_EQ (height, (uint32_t) editorHeight);

    gui().destroy (plugin->get());
}

// A click on the footswitch is one complete gesture: begin, value, end, delivered through a flush
// while the plug-in is not processing and through process() while it is.
TEST_P (ClapGui, EditorChangesReachTheHostAsGestures)
{
    const auto footswitch = clapIdFor ("footswitch");
    const std::vector<std::pair<uint16_t, clap_id>> gesture {
        { CLAP_EVENT_PARAM_GESTURE_BEGIN, footswitch },
        { CLAP_EVENT_PARAM_VALUE, footswitch },
        { CLAP_EVENT_PARAM_GESTURE_END, footswitch },
    };

    openEditor();
    attachEditor();
    const auto editorWindow = waitForEditorWindow();
    ASSERT_NE (editorWindow, 0u);
    host->runEventLoop (300ms);

    clickAt (editorWindow, footswitchX, footswitchY);
    ASSERT_TRUE (host->runEventLoopUntil ([&] { return host->flushRequests.load() > 0; }, 3s));

    ClapOutputEventList flushed;
    plugin->flush (nullptr, &flushed);
    EXPECT_EQ (kindsOf (flushed), gesture);

    if (flushed.records.size() == 3)
    {
        EXPECT_EQ (flushed.records[1].value, 1.0);
    }

    EXPECT_EQ (plugin->value (footswitch), 1.0);

    // Now while processing: the events come out of process().
    ASSERT_TRUE (plugin->activate (48000.0, 512));
    ASSERT_TRUE (plugin->startProcessing());

    clickAt (editorWindow, footswitchX, footswitchY);
    ClapOutputEventList processed;
    host->runEventLoopUntil ([&]
    {
        ClapTestPlugin::Channels output;
        plugin->process (makeSine (2, 512, 48000.0, 440.0), output, nullptr, &processed);
        return processed.records.size() >= 3;
    }, 3s);

    EXPECT_EQ (kindsOf (processed), gesture);

    if (processed.records.size() == 3)
    {
        EXPECT_EQ (processed.records[1].value, 0.0);
    }

    plugin->stopProcessing();
    plugin->deactivate();
    gui().destroy (plugin->get());
}

INSTANTIATE_TEST_SUITE_P (MessageLoop, ClapGui, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& info) { return info.param ? "HostDriven" : "FrameworkThread"; });
