// Loads the built Orn-Vesk.vst3 the way a host does, through the framework's VST3 hosting, and
// checks what a host sees of it.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wunused-parameter")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

// For the editor test: Xlib's types only; its functions are looked up at run time.
#include <dlfcn.h>
#include <X11/keysym.h>
#include "ToolkitAtoms.h"
#include "XImageColour.h"
#include "support/ChildProcess.h"
#include "support/XvfbDisplay.h"

namespace
{
    juce::File bundle()
    {
        const char* path = std::getenv ("ORNVESK_VST3_BUNDLE");
        return path != nullptr ? juce::File (path) : juce::File();
    }

    class Vst3Hosting : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (bundle().isDirectory()) << "set ORNVESK_VST3_BUNDLE to the built Orn-Vesk.vst3";
            format.findAllTypesForFile (types, bundle().getFullPathName());
            ASSERT_EQ (types.size(), 1);
        }

        std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 512)
        {
            juce::String error;
            auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
    };

    void processSine (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& out, int blocks, int blockSize)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, blockSize);
        out.setSize (2, blocks * blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.3f * static_cast<float> (std::sin (0.05 * (b * blockSize + i))));
            plugin.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * blockSize, buffer, ch, 0, blockSize);
        }
    }
}

TEST_F (Vst3Hosting, DescriptionIdentity)
{
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Orn-Vesk");
    EXPECT_EQ (d.manufacturerName, "Tamselworks");
    EXPECT_EQ (d.version, "1.0.1");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_TRUE (d.category.contains ("Modulation")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (Vst3Hosting, ParametersBusesAndLatency)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Orn-Vesk");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    // The five parameters come first, in order; the VST3 wrapper may add its own bypass after them.
    const char* names[] = { "Rate", "Depth", "Footswitch", "Calibration Source", "Calibration Level" };
    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 5);
    EXPECT_LE (params.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (params[i]->getName (100), names[i]);
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "1.00");
    EXPECT_EQ (params[2]->getCurrentValueAsText(), "EFFECT");

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 21);

    juce::AudioBuffer<float> out;
    processSine (*plugin, out, 8, 512);
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
            peak = std::max (peak, std::abs (out.getSample (ch, i)));
        }
    EXPECT_GT (peak, 0.05f);
    EXPECT_LT (peak, 2.0f);
    plugin->releaseResources();
}

TEST_F (Vst3Hosting, StateRoundTrip)
{
    auto first = create();
    ASSERT_NE (first, nullptr);
    auto& params = first->getParameters();
    params[0]->setValueNotifyingHost (0.6f); // rate 1.27 Hz
    params[1]->setValueNotifyingHost (0.25f);
    params[3]->setValueNotifyingHost (1.0f); // DI
    params[4]->setValueNotifyingHost (0.55f);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 9u);

    auto second = create();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // The plug-in snaps values to their steps (rate 0.6 becomes 1.27 Hz), so compare texts.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (second->getParameters()[i]->getCurrentValueAsText(), params[i]->getCurrentValueAsText()) << i;
    EXPECT_EQ (second->getParameters()[0]->getCurrentValueAsText(), "1.27");

    // Same state, same sound.
    first->prepareToPlay (48000.0, 256);
    second->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> a, b;
    processSine (*first, a, 6, 256);
    processSine (*second, b, 6, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}

namespace
{
    // Xlib as the framework uses it, loaded at run time (the framework loads it the same way, so
    // this test needs no link to it), with a connection of the test's own.
    class XClient
    {
    public:
        XClient()
        {
            library = dlopen ("libX11.so.6", RTLD_NOW);

            if (library == nullptr)
                return;

            load (openDisplay, "XOpenDisplay");
            load (closeDisplay, "XCloseDisplay");
            load (queryTree, "XQueryTree");
            load (getWindowAttributes, "XGetWindowAttributes");
            load (sendEvent, "XSendEvent");
            load (sync, "XSync");
            load (free, "XFree");
            load (getImage, "XGetImage");
            load (internAtom, "XInternAtom");
            load (keysymToKeycode, "XKeysymToKeycode");

            if (openDisplay == nullptr || closeDisplay == nullptr || queryTree == nullptr
                || getWindowAttributes == nullptr || sendEvent == nullptr || sync == nullptr || free == nullptr || getImage == nullptr
                || internAtom == nullptr || keysymToKeycode == nullptr)
                return;

            display = openDisplay (nullptr);

            // What a real host's toolkit has created on the display by the time it opens an editor.
            if (display != nullptr)
                vevodovaru::test::internToolkitAtoms (display, internAtom);
        }

        ~XClient()
        {
            if (display != nullptr)
                closeDisplay (display);

            if (library != nullptr)
                dlclose (library);
        }

        bool isOpen() const noexcept  { return display != nullptr; }

        // The plug-in's own window: a shown window of the size inside the host's embedding window,
        // two levels below the host's top-level one.
        Window findEmbeddedWindowOfSize (Window top, int width, int height)
        {
            sync (display, False);
            Window found = 0;
            std::function<void (Window, int)> visit = [&] (Window window, int depth)
            {
                Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;

                if (queryTree (display, window, &root, &parent, &children, &count) == 0)
                    return;

                for (unsigned int i = 0; i < count; ++i)
                {
                    XWindowAttributes attributes {};
                    getWindowAttributes (display, children[i], &attributes);

                    if (depth >= 1 && attributes.width == width && attributes.height == height && attributes.map_state == IsViewable)
                        found = children[i];

                    visit (children[i], depth + 1);
                }

                if (children != nullptr)
                    free (children);
            };
            visit (top, 0);
            return found;
        }

        // A left click at a point of the window, delivered to the window itself, so other
        // windows on a shared display cannot take it.
        void click (Window window, int x, int y, std::function<void()> between)
        {
            sendButton (window, ButtonPress, x, y, 0);
            between();
            sendButton (window, ButtonRelease, x, y, Button1Mask);
        }

        // A key pressed and released while the window has the focus.
        void pressKey (Window window, KeySym key)
        {
            for (const auto type : { KeyPress, KeyRelease })
            {
                XEvent event {};
                event.xkey.type = type;
                event.xkey.display = display;
                event.xkey.window = window;
                event.xkey.root = DefaultRootWindow (display);
                event.xkey.time = CurrentTime;
                event.xkey.keycode = keysymToKeycode (display, key);
                event.xkey.same_screen = True;
                sendEvent (display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
            }

            sync (display, False);
        }

        // Whether the pedal's message box is up inside the window (360 x 649).
        bool messageBoxShows (Window window)
        {
            auto* image = getImage (display, window, 0, 0, 360, 649, AllPlanes, ZPixmap);

            if (image == nullptr)
                return false;

            const auto shows = vevodovaru::test::pedalMessageBoxShows (*image);
            XDestroyImage (image);
            return shows;
        }

        // The windows straight below the root.
        unsigned int topLevelWindowCount()
        {
            sync (display, False);
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (queryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
                return 0;

            if (children != nullptr)
                free (children);

            return count;
        }

        // The mean of a square of the window's pixels, as red, green and blue from 0 to 255.
        std::array<double, 3> meanColourAround (Window window, int cx, int cy, int radius)
        {
            auto* image = getImage (display, window, cx - radius, cy - radius, (unsigned) (2 * radius), (unsigned) (2 * radius),
                                    AllPlanes, ZPixmap);

            if (image == nullptr)
                return {};

            const auto mean = vevodovaru::test::meanColourOf (*image);
            XDestroyImage (image);
            return mean;
        }

    private:
        template <typename Function>
        void load (Function& function, const char* name)
        {
            function = reinterpret_cast<Function> (dlsym (library, name));
        }

        void sendButton (Window window, int type, int x, int y, unsigned int state)
        {
            XEvent event {};
            event.xbutton.type = type;
            event.xbutton.display = display;
            event.xbutton.window = window;
            event.xbutton.root = DefaultRootWindow (display);
            event.xbutton.time = CurrentTime;
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.state = state;
            event.xbutton.button = Button1;
            event.xbutton.same_screen = True;
            sendEvent (display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            sync (display, False);
        }

        void* library = nullptr;
        Display* display = nullptr;

        decltype (&::XOpenDisplay) openDisplay = nullptr;
        decltype (&::XCloseDisplay) closeDisplay = nullptr;
        decltype (&::XQueryTree) queryTree = nullptr;
        decltype (&::XGetWindowAttributes) getWindowAttributes = nullptr;
        decltype (&::XSendEvent) sendEvent = nullptr;
        decltype (&::XSync) sync = nullptr;
        decltype (&::XFree) free = nullptr;
        decltype (&::XGetImage) getImage = nullptr;
        decltype (&::XInternAtom) internAtom = nullptr;
        decltype (&::XKeysymToKeycode) keysymToKeycode = nullptr;
    };

    // What the host hears of one parameter.
    struct ParameterWatch : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float newValue) override   { values.push_back (newValue); }
        void parameterGestureChanged (int, bool starting) override  { gestures.push_back (starting); }

        std::vector<float> values;
        std::vector<bool> gestures;
    };

    void runMessageLoop (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    bool runMessageLoopUntil (const std::function<bool()>& done, int limitMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            runMessageLoop (10);
        }

        return true;
    }
}

// Real windows and clicks: on an X server of this test's own, without a window manager.
namespace
{
    [[maybe_unused]] const bool editorDisplay = vevodovaru::test::XvfbDisplay::serve ("Vst3Editor");

    using Vst3Editor = Vst3Hosting;
}

// The host opens the pedal in its window, as a new user's first: the question whether to calibrate
// comes up inside the pedal, not in a window of its own. Once it is answered, a click on the
// painted footswitch reaches the host as one gesture that bypasses the effect, and the pedal's LED
// goes dark. The next editor does not ask again. Xlib's default error handling throughout, as in
// real hosts: any X error the plug-in raises ends the test.
TEST_F (Vst3Editor, FirstOpenAsksInsideThePedalThenTheFootswitchReachesTheHost)
{
    XClient x;
    ASSERT_TRUE (x.isOpen() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        << "the editor needs an X display";

    const auto firstRun = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Orn-Vesk/first_run.json");
    ASSERT_FALSE (firstRun.exists());

    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    auto* footswitch = plugin->getParameters()[2];
    ASSERT_EQ (footswitch->getName (100), "Footswitch");
    ParameterWatch watch;
    footswitch->addListener (&watch);

    // A host that makes an editor only to learn that there is one (Ardour does so at session
    // load) uses nothing up.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    runMessageLoop (200);
    editor.reset();
    runMessageLoop (50);
    EXPECT_FALSE (firstRun.exists());

    editor.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 360);
    EXPECT_EQ (editor->getHeight(), 649);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    const auto topLevelWindows = x.topLevelWindowCount();

    Window pedal = 0;
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        pedal = editor->getPeer() != nullptr ? x.findEmbeddedWindowOfSize ((Window) editor->getPeer()->getNativeHandle(), 360, 649) : 0;
        return pedal != 0;
    }, 5000));

    // The question, inside the pedal window; no window of its own.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return x.messageBoxShows (pedal); }, 5000));
    EXPECT_TRUE (firstRun.existsAsFile());
    EXPECT_EQ (x.topLevelWindowCount(), topLevelWindows);

    // "Not Now" by its key.
    x.pressKey (pedal, XK_Escape);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! x.messageBoxShows (pedal); }, 3000));

    // The LED of the artwork, at (303, 151) of 606 x 1092, lit while the effect is engaged.
    const auto ledIsLit = [&] { const auto c = x.meanColourAround (pedal, 180, 90, 4); return c[0] > c[1] + 60.0; };
    const auto ledIsDark = [&] { const auto c = x.meanColourAround (pedal, 180, 90, 4); return c[0] < 60.0 && c[1] < 60.0 && c[2] < 60.0; };
    EXPECT_TRUE (runMessageLoopUntil (ledIsLit, 3000));

    // The middle of the painted footswitch, artwork (303, 827).
    x.click (pedal, 180, 491, [] { runMessageLoop (60); });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return watch.gestures.size() >= 2; }, 3000));

    EXPECT_EQ (footswitch->getValue(), 1.0f);
    EXPECT_EQ (footswitch->getCurrentValueAsText(), "NORMAL");
    EXPECT_EQ (watch.gestures, std::vector<bool> ({ true, false }));
    ASSERT_FALSE (watch.values.empty());
    EXPECT_EQ (watch.values.back(), 1.0f);
    EXPECT_TRUE (runMessageLoopUntil (ledIsDark, 3000));

    // And back.
    x.click (pedal, 180, 491, [] { runMessageLoop (60); });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return footswitch->getValue() == 0.0f; }, 3000));
    EXPECT_TRUE (runMessageLoopUntil (ledIsLit, 3000));

    // Asked once: the next editor shows the pedal straight away.
    editor.reset();
    runMessageLoop (50);
    editor.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        pedal = editor->getPeer() != nullptr ? x.findEmbeddedWindowOfSize ((Window) editor->getPeer()->getNativeHandle(), 360, 649) : 0;
        return pedal != 0;
    }, 5000));
    EXPECT_TRUE (runMessageLoopUntil (ledIsLit, 3000));
    runMessageLoop (300);
    EXPECT_FALSE (x.messageBoxShows (pedal));

    footswitch->removeListener (&watch);
    editor.reset();
    runMessageLoop (50);
}

// A host may create the editor with no X display at all, to ask whether there is one. Run in a
// process of its own whose DISPLAY leads nowhere.
namespace
{
    int openEditorWithoutADisplay()
    {
        if (bundle() == juce::File())
            return 10;

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());

        if (types.size() != 1)
            return 11;

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);

        if (plugin == nullptr)
            return 12;

        // Whether it gives an editor or not, asking must not harm the host.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        runMessageLoop (300);
        editor.reset();
        runMessageLoop (50);
        plugin.reset();

        // Nobody saw a question, so none was used up.
        const auto asked = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Orn-Vesk/first_run.json");
        return asked.exists() ? 13 : 0;
    }

    [[maybe_unused]] const bool noDisplayChild = vevodovaru::test::registerChildFunction ("vst3-editor-without-display", openEditorWithoutADisplay);
}

TEST (Vst3EditorWithoutDisplay, CreatingTheEditorWithNoDisplayNeitherCrashesNorAsks)
{
    const auto outcome = vevodovaru::test::runInChildProcess ("vst3-editor-without-display", { "DISPLAY=" + vevodovaru::test::XvfbDisplay::displayWithoutServer() });
    EXPECT_TRUE (outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ (outcome.exitCode, 0);
}

namespace
{
    // Runs blocks of a signal (a function of channel and sample number) through a hosted plug-in
    // and returns all it put out.
    juce::AudioBuffer<float> runBlocks (juce::AudioPluginInstance& plugin, int blocks, int blockSize,
                                        const std::function<float (int, int)>& signal, int firstSample = 0)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, blockSize), out (2, blocks * blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, signal (ch, firstSample + b * blockSize + i));
            plugin.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * blockSize, buffer, ch, 0, blockSize);
        }
        return out;
    }

    float loudSignal (int ch, int n) { return 0.9f * static_cast<float> (std::sin (0.031 * n + ch)); }

    // Silence for about 170 ms at 48 kHz, then a quiet tone.
    float silenceThenTone (int ch, int n) { return n < 8192 ? 0.0f : 0.2f * static_cast<float> (std::sin (0.07 * n + ch)); }

    bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
                return false;
        return true;
    }

    // A host that stops processing (transport stop, before a jump or a loop restart) calls
    // IAudioProcessor::setProcessing (false), which reaches the plug-in's reset without a new
    // activation; the framework's own hosting only ever does it together with one.
    void stopAndRestartProcessing (juce::AudioPluginInstance& plugin)
    {
        struct ComponentFinder : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        };

        ComponentFinder finder;
        plugin.getExtensions (finder);
        auto* component = finder.component;
        ASSERT_NE (component, nullptr);
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)),
                   Steinberg::kResultOk);
        ASSERT_NE (processor, nullptr);
        EXPECT_EQ (processor->setProcessing (false), Steinberg::kResultOk);
        EXPECT_EQ (processor->setProcessing (true), Steinberg::kResultOk);
        processor->release();
    }
}

// After loud input and a host reset, the plug-in sounds exactly like a freshly prepared
// instance: nothing of the old signal is left, through either way a host resets.
TEST_F (Vst3Hosting, ResetLeavesNothingOfTheOldSignal)
{
    for (bool frameworkReset : { true, false })
        for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (testing::Message() << (frameworkReset ? "reset()" : "setProcessing") << ", " << sampleRate << " Hz");
            auto used = create (sampleRate, 512);
            auto fresh = create (sampleRate, 512);
            ASSERT_TRUE (used != nullptr && fresh != nullptr);
            used->prepareToPlay (sampleRate, 512);
            fresh->prepareToPlay (sampleRate, 512);

            runBlocks (*used, 6, 512, loudSignal);

            if (frameworkReset)
                used->reset();
            else
                stopAndRestartProcessing (*used);

            EXPECT_TRUE (sameBits (runBlocks (*used, 18, 512, silenceThenTone), runBlocks (*fresh, 18, 512, silenceThenTone)));
            used->releaseResources();
            fresh->releaseResources();
        }
}
