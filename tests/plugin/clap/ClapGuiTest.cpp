#include <gtest/gtest.h>

#include "ClapTestModule.h"
#include "ClapTestPlugin.h"
#include "../ToolkitAtoms.h"
#include "../XImageColour.h"
#include "editor/PresetFiles.h"
#include "support/ChildProcess.h"
#include "support/XvfbDisplay.h"

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

using namespace vevodovaru::test;
using namespace std::chrono_literals;

namespace
{
    // Real windows, clicks and keys: on an X server of this test's own, without a window manager.
    [[maybe_unused]] const bool clapGuiDisplay = XvfbDisplay::serve ("ClapGui");

    // The plug-in's framework talks to X from its own thread while the tests do from theirs; this
    // must come before any other Xlib call of the process.
    [[maybe_unused]] const Status xThreads = XInitThreads();

    bool displayReachable()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display != nullptr)
            XCloseDisplay (display);

        return display != nullptr;
    }

    constexpr int editorWidth = 360;
    constexpr int editorHeight = 649;

    // The pedal's parts at the window's scale (360 / 606 of the artwork's pixels): the centre of
    // the painted footswitch, artwork (303, 827), and the painted LED, a circle of radius 16 at
    // (303, 151).
    constexpr int footswitchX = 180;
    constexpr int footswitchY = 491;
    constexpr int ledX = 180;
    constexpr int ledY = 90;
    constexpr int ledRadius = 9;
    constexpr int presetsButtonX = 180, presetsButtonY = 21;
    constexpr int rateKnobX = 88, rateKnobY = 91; // artwork (148, 153)
    constexpr int saveDialogSaveX = 287, saveDialogSaveY = 340;

    const char* const firstRunTitle = "Welcome to Orn-Vesk";

    juce::File firstRunFile()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Orn-Vesk/first_run.json");
    }

    // Parameter: whether the host offers timer-support and posix-fd-support, so that its main
    // thread drives the framework's message loop, or not, so that the framework's own thread does.
    class ClapGui : public ::testing::TestWithParam<bool>
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (displayReachable()) << "no X display: install Xvfb, or run with DISPLAY set";
            ASSERT_TRUE (module.isLoaded()) << module.getError();

            // As a real host: Xlib's default error handling, so any X error the plug-in raises
            // ends this test; the window-manager atoms its toolkit creates at start-up; and a
            // user profile that has never seen the plug-in.
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
            internToolkitAtoms (display, XInternAtom);
            hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 1400, 0, 0, 0);
            XMapWindow (display, hostWindow);
            XSync (display, False);
            firstRunFile().deleteFile();

            ClapTestHost::Options options;
            options.timerSupport = options.posixFdSupport = hostDrivesLoop();
            options.flushesWhenAsked = hostFlushesWhenAsked();
            // A host that drives the plug-in's loop with its timers and descriptors behaves as
            // Qtractor 0.9.31 does: request_callback does nothing.
            options.honoursCallbackRequests = ! hostDrivesLoop();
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
        virtual bool hostFlushesWhenAsked() const  { return false; }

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

        // The mean colour of a small square of the window, as red, green and blue from 0 to 255.
        std::array<double, 3> meanColourAround (Window window, int cx, int cy, int radius)
        {
            auto* image = XGetImage (display, window, cx - radius, cy - radius, (unsigned) (2 * radius), (unsigned) (2 * radius),
                                     AllPlanes, ZPixmap);

            if (image == nullptr)
                return {};

            const auto mean = meanColourOf (*image);
            XDestroyImage (image);
            return mean;
        }

        bool ledIsLit (Window editorWindow)
        {
            const auto led = meanColourAround (editorWindow, ledX, ledY, ledRadius / 2);
            return led[0] > led[1] + 60.0;
        }

        bool ledIsDark (Window editorWindow)
        {
            const auto led = meanColourAround (editorWindow, ledX, ledY, ledRadius / 2);
            return led[0] < 60.0 && led[1] < 60.0 && led[2] < 60.0;
        }

        // A mapped top-level window of that title anywhere on the display.
        Window findTopLevelWindowTitled (const char* title)
        {
            XSync (display, False);
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            Window found = 0;

            if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
                return 0;

            for (unsigned int i = 0; i < count && found == 0; ++i)
            {
                // The framework writes the name as UTF-8 text, which XFetchName does not read.
                XTextProperty name {};

                if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
                {
                    XWindowAttributes attributes {};
                    XGetWindowAttributes (display, children[i], &attributes);

                    if (std::string (reinterpret_cast<const char*> (name.value), name.nitems) == title
                        && attributes.map_state == IsViewable)
                        found = children[i];

                    XFree (name.value);
                }
            }

            XFree (children);
            return found;
        }

        // Whether the pedal's message box is up inside the editor's own window.
        bool messageBoxInside (Window editorWindow)
        {
            const auto [width, height] = sizeOf (editorWindow);
            auto* image = XGetImage (display, editorWindow, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

            if (image == nullptr)
                return false;

            const auto shows = pedalMessageBoxShows (*image);
            XDestroyImage (image);
            return shows;
        }

        // The windows straight below the root: the host's own, and any the plug-in opened there.
        std::size_t topLevelWindowCount()
        {
            XSync (display, False);
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
                return 0;

            XFree (children);
            return count;
        }

        // A new user's first editor asks whether to calibrate, inside the pedal; "Not Now" by its
        // key puts the pedal back in front.
        void answerFirstRunQuestion (Window editorWindow)
        {
            ASSERT_TRUE (host->runEventLoopUntil ([&] { return messageBoxInside (editorWindow); }, 5s));
            pressKey (editorWindow, XK_Escape);
            ASSERT_TRUE (host->runEventLoopUntil ([&] { return ! messageBoxInside (editorWindow); }, 3s));
        }

        // The editor on screen in the host's window, the first-run question answered.
        Window openEditorReady()
        {
            openEditor();
            attachEditor();
            const auto editorWindow = waitForEditorWindow();

            if (editorWindow != 0)
                answerFirstRunQuestion (editorWindow);

            return editorWindow;
        }

        // A click on the pedal's footswitch, then the host's loop until the plug-in has asked for
        // what the count counts (a flush, a rescan).
        void clickFootswitchUntilMore (Window editorWindow, const std::atomic<int>& count)
        {
            const int before = count.load();
            clickAt (editorWindow, footswitchX, footswitchY);
            ASSERT_TRUE (host->runEventLoopUntil ([&] { return count.load() > before; }, 3s));
        }

        void pressKey (Window window, KeySym key)
        {
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            XSync (display, False);
            host->runEventLoop (100ms);
            const auto code = XKeysymToKeycode (display, key);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            XSync (display, False);
        }

        // Keys typed while a menu is open reach the menu, as the framework routes them to the
        // modal component.
        void typeKeys (Window window, std::initializer_list<KeySym> keys)
        {
            for (auto key : keys)
            {
                pressKey (window, key);
                host->runEventLoop (60ms);
            }
        }

        // Moves the pointer to a point of the window and presses the button there; returns the
        // point on the root window.
        std::pair<int, int> pressAt (Window window, int x, int y)
        {
            int rootX = 0, rootY = 0;
            Window child = 0;
            XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
            XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
            XSync (display, False);
            host->runEventLoop (100ms);
            XTestFakeButtonEvent (display, 1, True, CurrentTime);
            XSync (display, False);
            return { rootX, rootY };
        }

        void releaseButton()
        {
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XSync (display, False);
        }

        void clickAt (Window window, int x, int y)
        {
            pressAt (window, x, y);
            host->runEventLoop (60ms);
            releaseButton();
        }

        // A drag of the mouse with its button held, dy pixels up or down, over a while.
        void dragVertically (Window window, int x, int y, int dy, std::chrono::milliseconds duration)
        {
            const auto [rootX, rootY] = pressAt (window, x, y);
            constexpr int steps = 40;

            for (int step = 1; step <= steps; ++step)
            {
                host->runEventLoop (duration / steps);
                XTestFakeMotionEvent (display, -1, rootX, rootY + dy * step / steps, CurrentTime);
                XSync (display, False);
            }

            host->runEventLoop (20ms);
            releaseButton();
        }

        static std::vector<std::pair<uint16_t, clap_id>> kindsOf (const ClapOutputEventList& events)
        {
            std::vector<std::pair<uint16_t, clap_id>> result;

            for (const auto& r : events.records)
                result.emplace_back (r.type, r.paramId);

            return result;
        }

        // One delivery from the host: a block while the plug-in is active (processing from then
        // on), else a params.flush.
        void deliver (const ClapInputEventList* in, ClapOutputEventList& out)
        {
            if (! plugin->active)
            {
                plugin->flush (in, &out);
                return;
            }

            if (! plugin->processing)
            {
                ASSERT_TRUE (plugin->startProcessing());
            }

            ClapTestPlugin::Channels output;
            plugin->process (makeSine (2, 512, 48000.0, 440.0), output, in, &out);
        }

        // A host applies the plug-in's output events to its own controls: after a delivery it shows
        // the last value the plug-in sent for a parameter, else what it showed before (its own
        // value, when the delivery carried one).
        static double hostViewAfter (double viewBefore, clap_id id, const ClapOutputEventList& sent)
        {
            auto view = viewBefore;

            for (const auto& r : sent.records)
                if (r.type == CLAP_EVENT_PARAM_VALUE && r.paramId == id)
                    view = r.value;

            return view;
        }

        static bool hasGestures (const ClapOutputEventList& sent)
        {
            return std::any_of (sent.records.begin(), sent.records.end(), [] (const auto& r)
            {
                return r.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || r.type == CLAP_EVENT_PARAM_GESTURE_END;
            });
        }

        // The host, told of a change on the idle pedal through a rescan, sets the parameter to a
        // value of its own with its next delivery (frame 0 of a block when the plug-in is active,
        // a flush when not). The host's value stands, and nothing of the pedal's change that the
        // host already read comes later.
        void hostSetsItsOwnValueAfterTheRescan (clap_id id, double hostsValue)
        {
            ClapInputEventList hostChange;
            hostChange.addParamValue (0, id, hostsValue);
            ClapOutputEventList sent;
            deliver (&hostChange, sent);

            EXPECT_EQ (plugin->value (id), hostsValue);
            EXPECT_EQ (hostViewAfter (hostsValue, id, sent), hostsValue);
            EXPECT_FALSE (hasGestures (sent));

            ClapOutputEventList later;

            for (int block = 0; block < 4; ++block)
            {
                deliver (nullptr, later);
                host->runEventLoop (20ms);
            }

            EXPECT_EQ (kindsOf (later), (std::vector<std::pair<uint16_t, clap_id>> {}));
            EXPECT_EQ (plugin->value (id), hostsValue);

            // The transport stops again.
            plugin->stopProcessing();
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

    const auto editorWindow = openEditorReady();
    ASSERT_NE (editorWindow, 0u);
    host->runEventLoop (100ms);
    EXPECT_TRUE (ledIsLit (editorWindow));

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

    // Bypassed: the pedal darkens its LED.
    EXPECT_TRUE (host->runEventLoopUntil ([&] { return ledIsDark (editorWindow); }, 2s));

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

// A new user is asked whether to calibrate once the pedal is on screen, inside the pedal window:
// no window of its own, nothing for an editor the host makes and drops unseen, and asked once.
TEST_P (ClapGui, FirstRunQuestionComesUpInsideThePedalOnceItIsOnScreen)
{
    // A host that makes an editor only to learn that there is one.
    openEditor();
    host->runEventLoop (200ms);
    gui().destroy (plugin->get());
    host->runEventLoop (100ms);
    EXPECT_FALSE (firstRunFile().exists());

    const auto topLevelWindows = topLevelWindowCount();
    openEditor();
    attachEditor();
    const auto editorWindow = waitForEditorWindow();
    ASSERT_NE (editorWindow, 0u);

    ASSERT_TRUE (host->runEventLoopUntil ([&] { return messageBoxInside (editorWindow); }, 5s));
    EXPECT_TRUE (firstRunFile().existsAsFile());
    EXPECT_EQ (findTopLevelWindowTitled (firstRunTitle), 0u);
    EXPECT_EQ (topLevelWindowCount(), topLevelWindows);

    // "Not Now" by its key: the box goes and the pedal is as it was.
    pressKey (editorWindow, XK_Escape);
    EXPECT_TRUE (host->runEventLoopUntil ([&] { return ! messageBoxInside (editorWindow); }, 3s));
    EXPECT_TRUE (host->runEventLoopUntil ([&] { return ledIsLit (editorWindow); }, 2s));

    gui().destroy (plugin->get());
    host->runEventLoop (100ms);

    // Asked once: the next editor shows none.
    openEditor();
    attachEditor();
    const auto second = waitForEditorWindow();
    ASSERT_NE (second, 0u);
    host->runEventLoop (500ms);
    EXPECT_FALSE (messageBoxInside (second));
    EXPECT_TRUE (ledIsLit (second));
    gui().destroy (plugin->get());
}

// Both builds keep user presets in one folder: a preset written there by the other build's code
// loads from this build's pedal menu, and one saved from the pedal lands there for the other.
TEST_P (ClapGui, PresetsMoveThroughTheSharedFolderFromThePedalMenu)
{
    const auto folder = vevodovaru::getUserPresetFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (vevodovaru::writePresetFile (folder.getChildFile (vevodovaru::makePresetFileName ("Other Build")),
                                              vevodovaru::makePresetText ("Other Build", 0.25f, 0.75f)).wasOk());

    const auto editorWindow = openEditorReady();
    ASSERT_NE (editorWindow, 0u);
    host->runEventLoop (100ms);

    // PRESETS, then User > its first preset; each menu is waited for, however busy the machine.
    const auto windows = topLevelWindowCount();
    clickAt (editorWindow, presetsButtonX, presetsButtonY);
    ASSERT_TRUE (host->runEventLoopUntil ([&] { return topLevelWindowCount() > windows; }, 5s));
    typeKeys (editorWindow, { XK_Down, XK_Down, XK_Right });
    ASSERT_TRUE (host->runEventLoopUntil ([&] { return topLevelWindowCount() > windows + 1; }, 5s));
    const int rescansBefore = host->rescans.load();
    typeKeys (editorWindow, { XK_Return });

    const auto rate = clapIdFor ("rate"), depth = clapIdFor ("depth");
    EXPECT_TRUE (host->runEventLoopUntil ([&] { return std::abs (plugin->value (depth) - 0.75) < 1.0e-6; }, 3s));
    EXPECT_NEAR (plugin->value (rate), 0.25, 0.01); // the rate snaps to its 0.01 Hz steps

    // The host hears of both changes: from this flush, or from the values rescan that this host,
    // which never flushes by itself, is told with once the pedal has been idle for a moment.
    ClapOutputEventList flushed;
    plugin->flush (nullptr, &flushed);

    for (const auto id : { rate, depth })
    {
        const auto readInRescan = host->rescans.load() > rescansBefore ? host->valueReadAtRescan (id) : -1.0;
        EXPECT_EQ (hostViewAfter (readInRescan, id, flushed), plugin->value (id));
    }

    // PRESETS, Save Preset, a new name over the selected one, Save. The name dialog veils the
    // pedal, so the lit LED goes dim while it is up.
    ASSERT_TRUE (host->runEventLoopUntil ([&] { return topLevelWindowCount() == windows; }, 5s));
    clickAt (editorWindow, presetsButtonX, presetsButtonY);
    ASSERT_TRUE (host->runEventLoopUntil ([&] { return topLevelWindowCount() > windows; }, 5s));
    typeKeys (editorWindow, { XK_Down, XK_Down, XK_Down, XK_Down, XK_Return });
    ASSERT_TRUE (host->runEventLoopUntil ([&] { return ! ledIsLit (editorWindow); }, 5s));
    typeKeys (editorWindow, { XK_c, XK_l, XK_a, XK_p });
    clickAt (editorWindow, saveDialogSaveX, saveDialogSaveY);

    const auto saved = folder.getChildFile ("clap.preset");
    EXPECT_TRUE (host->runEventLoopUntil ([&] { return saved.existsAsFile(); }, 3s));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (saved.loadFileAsData (bytes));
    EXPECT_EQ (vevodovaru::readPresetName (bytes.getData(), (int) bytes.getSize()), "clap");
    const auto params = vevodovaru::parsePresetParams (bytes.getData(), (int) bytes.getSize());
    ASSERT_TRUE (params.ok);
    EXPECT_NEAR (params.rate, plugin->value (rate), 1.0e-6);
    EXPECT_NEAR (params.depth, plugin->value (depth), 1.0e-6);

    gui().destroy (plugin->get());
    folder.deleteRecursively();
}

// Qtractor collects the events a plug-in asks it to flush only in its process(), which it does not
// call while the transport is stopped: a change on the idle pedal reaches it as a values rescan,
// on its main thread, in which it reads the new value. One click, one rescan.
TEST_P (ClapGui, HostThatNeverFlushesHearsOfAnIdleChangeThroughAValuesRescan)
{
    const auto footswitch = clapIdFor ("footswitch");
    const auto editorWindow = openEditorReady();
    ASSERT_NE (editorWindow, 0u);
    host->runEventLoop (200ms);
    const int rescansBefore = host->rescans.load();

    clickAt (editorWindow, footswitchX, footswitchY);

    // From the moment the host could see the change to the rescan that tells it.
    std::chrono::steady_clock::time_point changed {};
    ASSERT_TRUE (host->runEventLoopUntil ([&]
    {
        if (changed == std::chrono::steady_clock::time_point {} && plugin->value (footswitch) == 1.0)
            changed = std::chrono::steady_clock::now();

        return host->rescans.load() > rescansBefore;
    }, 3s));

    EXPECT_NE (host->rescanFlags.load() & CLAP_PARAM_RESCAN_VALUES, 0u);
    // Soon, as a user sees it (the burst's quiet time, stretched by a loaded machine), not seconds.
    EXPECT_LE (std::chrono::duration_cast<std::chrono::milliseconds> (host->lastValuesRescan - changed).count(), 300);
    EXPECT_EQ (host->flushRequests.load(), 1);

    EXPECT_EQ (host->valueReadAtRescan (footswitch), 1.0);

    host->runEventLoop (300ms);
    EXPECT_EQ (host->rescans.load(), rescansBefore + 1);
    EXPECT_EQ (host->threadViolations.load(), 0);

    // A long drag of a knob is told a few times while it goes on, and its end once more.
    const auto rate = clapIdFor ("rate");
    const auto rateBefore = plugin->value (rate);
    const int rescansBeforeDrag = host->rescans.load();
    dragVertically (editorWindow, rateKnobX, rateKnobY, -60, 800ms);
    host->runEventLoop (300ms);

    const auto dragRescans = host->rescans.load() - rescansBeforeDrag;
    EXPECT_GE (dragRescans, 2);
    EXPECT_LE (dragRescans, 6);
    EXPECT_GT (plugin->value (rate), rateBefore);

    EXPECT_EQ (host->valueReadAtRescan (rate), plugin->value (rate));

    gui().destroy (plugin->get());
}

// Edits on the pedal while the host does not process, with the plug-in inactive and then active:
// the host reads each in a rescan, then sets a value of its own from its own control (Footswitch
// back, Rate to its minimum). Host and pedal then agree, also later.
TEST_P (ClapGui, HostsOwnValueStandsAfterIdlePedalEditsItWasToldOf)
{
    const auto footswitch = clapIdFor ("footswitch"), rate = clapIdFor ("rate");
    const auto editorWindow = openEditorReady();
    ASSERT_NE (editorWindow, 0u);
    host->runEventLoop (200ms);

    struct Edit
    {
        const char* name;
        clap_id id;
        std::function<void()> make;
    };

    const Edit edits[] = {
        { "footswitch click", footswitch, [&] { clickAt (editorWindow, footswitchX, footswitchY); } },
        { "RATE drag", rate, [&] { dragVertically (editorWindow, rateKnobX, rateKnobY, -60, 800ms); } },
    };

    for (const bool active : { false, true })
    {
        if (active)
        {
            ASSERT_TRUE (plugin->activate (48000.0, 512));
        }

        for (const auto& edit : edits)
        {
            SCOPED_TRACE (std::string (edit.name) + (active ? ", active, not processing" : ", inactive"));
            const auto before = plugin->value (edit.id);
            const int rescansBefore = host->rescans.load();
            edit.make();

            // Until the host has read the edit's last value and no rescan is due any more.
            ASSERT_TRUE (host->runEventLoopUntil ([&]
            {
                return host->rescans.load() > rescansBefore && host->valueReadAtRescan (edit.id) == plugin->value (edit.id)
                    && std::chrono::steady_clock::now() - host->lastValuesRescan > 200ms;
            }, 5s));
            EXPECT_NE (plugin->value (edit.id), before);

            hostSetsItsOwnValueAfterTheRescan (edit.id, 0.0);
        }

        // The pedal shows the host's values: its LED is lit again.
        EXPECT_TRUE (host->runEventLoopUntil ([&] { return ledIsLit (editorWindow); }, 2s));
    }

    EXPECT_EQ (host->threadViolations.load(), 0);
    gui().destroy (plugin->get());
}

// A flush that carries the host's own value for the parameter a pedal click has just queued a
// change of: the host's value stands, so the host's view and the plug-in agree afterwards.
TEST_P (ClapGui, HostsValueInAFlushStandsOverAQueuedPedalChange)
{
    const auto footswitch = clapIdFor ("footswitch");
    const auto editorWindow = openEditorReady();
    ASSERT_NE (editorWindow, 0u);
    host->runEventLoop (200ms);

    clickFootswitchUntilMore (editorWindow, host->flushRequests);

    ClapInputEventList hostChange;
    hostChange.addParamValue (0, footswitch, 0.0);
    ClapOutputEventList sent;
    plugin->flush (&hostChange, &sent);

    EXPECT_EQ (plugin->value (footswitch), 0.0);
    EXPECT_EQ (hostViewAfter (0.0, footswitch, sent), 0.0);
    EXPECT_TRUE (host->runEventLoopUntil ([&] { return ledIsLit (editorWindow); }, 2s));

    // A state load the host starts is such a value too, for every parameter: a pedal change still
    // queued when the host loads a project does not follow the load out.
    const auto saved = plugin->saveState();
    ASSERT_FALSE (saved.empty());
    clickFootswitchUntilMore (editorWindow, host->flushRequests);
    ASSERT_TRUE (plugin->loadState (saved));

    // The host read the loaded values itself; at most they are restated, without a gesture.
    ClapOutputEventList afterLoad;
    plugin->flush (nullptr, &afterLoad);
    EXPECT_EQ (plugin->value (footswitch), 0.0);
    EXPECT_EQ (hostViewAfter (0.0, footswitch, afterLoad), 0.0);
    EXPECT_FALSE (hasGestures (afterLoad));

    gui().destroy (plugin->get());
}

// Qtractor 0.9.31, playing a reopened project that it has not processed yet, drops the edits it
// queued while stopped and first flushes with no events of its own. The plug-in then restates the
// value the host read in the rescan, as a plain value without a gesture, once: the host's control
// shows the pedal's value again instead of the lost edit.
TEST_P (ClapGui, FirstDeliveryAfterARescanRestatesTheValueWithoutAGesture)
{
    const auto footswitch = clapIdFor ("footswitch");
    const auto editorWindow = openEditorReady();
    ASSERT_NE (editorWindow, 0u);
    host->runEventLoop (200ms);

    clickFootswitchUntilMore (editorWindow, host->rescans);
    host->runEventLoop (100ms);

    ClapOutputEventList first;
    plugin->flush (nullptr, &first);
    EXPECT_EQ (kindsOf (first), (std::vector<std::pair<uint16_t, clap_id>> { { CLAP_EVENT_PARAM_VALUE, footswitch } }));
    EXPECT_EQ (hostViewAfter (0.0, footswitch, first), plugin->value (footswitch));

    ClapOutputEventList later;
    plugin->flush (nullptr, &later);
    EXPECT_TRUE (later.records.empty());
    gui().destroy (plugin->get());
}

INSTANTIATE_TEST_SUITE_P (MessageLoop, ClapGui, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& info) { return info.param ? "HostDriven" : "FrameworkThread"; });

namespace
{
    [[maybe_unused]] const bool flushingHostDisplay = XvfbDisplay::serve ("ClapGuiFlushingHost");

    // A host that answers request_flush by flushing on its main thread, as most do.
    class ClapGuiFlushingHost : public ClapGui
    {
    protected:
        bool hostFlushesWhenAsked() const override  { return true; }
    };
}

// Such a host takes the click as one gesture from its own flush and is never asked to rescan.
TEST_P (ClapGuiFlushingHost, HostThatFlushesGetsTheGestureAndNoRescan)
{
    const auto footswitch = clapIdFor ("footswitch");
    const auto editorWindow = openEditorReady();
    ASSERT_NE (editorWindow, 0u);
    host->runEventLoop (200ms);
    host->flushedByHost.records.clear();
    const int rescansBefore = host->rescans.load();

    clickAt (editorWindow, footswitchX, footswitchY);
    ASSERT_TRUE (host->runEventLoopUntil ([&] { return host->flushedByHost.records.size() >= 3; }, 3s));
    EXPECT_EQ (kindsOf (host->flushedByHost), (std::vector<std::pair<uint16_t, clap_id>> {
                                                  { CLAP_EVENT_PARAM_GESTURE_BEGIN, footswitch },
                                                  { CLAP_EVENT_PARAM_VALUE, footswitch },
                                                  { CLAP_EVENT_PARAM_GESTURE_END, footswitch } }));

    // Nor during a long drag.
    dragVertically (editorWindow, rateKnobX, rateKnobY, -60, 800ms);
    host->runEventLoop (300ms);
    EXPECT_EQ (host->rescans.load(), rescansBefore);
    EXPECT_EQ (host->threadViolations.load(), 0);
    gui().destroy (plugin->get());
}

INSTANTIATE_TEST_SUITE_P (MessageLoop, ClapGuiFlushingHost, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& info) { return info.param ? "HostDriven" : "FrameworkThread"; });

//==================================================================================================
// A host may create the editor with no X display at all, to ask whether there is one. Run in a
// process of its own whose DISPLAY leads nowhere.

namespace
{
    int openEditorWithoutADisplay()
    {
        ClapTestModule module;

        if (! module.isLoaded())
            return 11;

        for (const bool hostDrivesLoop : { true, false })
        {
            ClapTestHost::Options options;
            options.timerSupport = options.posixFdSupport = hostDrivesLoop;
            ClapTestHost host (options);
            ClapTestPlugin plugin (module, host);

            if (! plugin.isValid() || plugin.gui == nullptr)
                return 12;

            // Whether it says yes or no, asking must not harm the host.
            if (plugin.gui->create (plugin.get(), CLAP_WINDOW_API_X11, false))
            {
                uint32_t width = 0, height = 0;
                plugin.gui->get_size (plugin.get(), &width, &height);
                plugin.gui->show (plugin.get());
                host.runEventLoop (300ms);
                plugin.gui->destroy (plugin.get());
            }

            host.runEventLoop (100ms);
        }

        // Nobody saw a question, so none was used up.
        const auto asked = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Orn-Vesk/first_run.json");
        return asked.exists() ? 13 : 0;
    }

    [[maybe_unused]] const bool noDisplayChild = registerChildFunction ("clap-editor-without-display", openEditorWithoutADisplay);
}

TEST (ClapEditorWithoutDisplay, CreatingTheEditorWithNoDisplayNeitherCrashesNorAsks)
{
    const auto outcome = runInChildProcess ("clap-editor-without-display", { "DISPLAY=" + XvfbDisplay::displayWithoutServer() });
    EXPECT_TRUE (outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ (outcome.exitCode, 0);
}
