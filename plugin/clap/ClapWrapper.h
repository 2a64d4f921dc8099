#pragma once

#include <clap/clap.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/clap/ClapEventLoop.h"
#include "plugin/clap/ClapParameterOutbox.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace tamsel
{
    class ClapEditorContainer;

    // One CLAP plug-in instance around one framework audio processor made by createPluginFilter,
    // driven only through juce::AudioProcessor. Host-visible behaviour follows the framework's
    // usual CLAP wrapping, so projects keep their parameter ids and state: parameter ids are the
    // unsigned String::hashCode of each parameter ID, values are normalised 0..1, ports are the
    // main input and output (ids 32768 + index and 1 + index, paired for in-place processing),
    // and the state is the processor's own block, unchanged.
    class ClapWrapper final : private juce::AudioProcessorListener
    {
    public:
        // [thread-safe] The factory's create_plugin. Null when the processor cannot be made.
        static const clap_plugin_t* create (const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);

        // The CLAP id of a parameter ID: the framework's 32-bit string hash, taken as unsigned.
        static clap_id parameterIdFor (const juce::String& parameterId) noexcept;

        // Copies UTF-8 text into a host buffer, always zero-terminated within capacity and never
        // cutting a multi-byte character in half. False when there is no room at all.
        static bool copyText (const juce::String& text, char* destination, std::size_t capacity) noexcept;

    private:
        ClapWrapper (const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);
        ~ClapWrapper() override;

        struct ParameterSlot
        {
            clap_id id = CLAP_INVALID_ID;
            juce::AudioProcessorParameter* parameter = nullptr;
        };

        // Plug-in calls
        bool init();
        bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
        void deactivate();
        bool startProcessing();
        void stopProcessing();
        void reset();
        clap_process_status process (const clap_process_t& process);
        void onMainThread();

        // Parameters
        const ParameterSlot* findParameter (clap_id id) const noexcept;
        bool getParameterInfo (uint32_t index, clap_param_info_t& info) const;
        bool getParameterValue (clap_id id, double& value) const;
        bool valueToText (clap_id id, double value, char* buffer, uint32_t capacity) const;
        bool textToValue (clap_id id, const char* text, double& value) const;
        void flushParameters (const clap_input_events_t* in, const clap_output_events_t* out);
        void applyHostEvents (const clap_input_events_t* in);
        void sendPendingEvents (const clap_output_events_t* out);
        void requestFlush();
        // A values rescan: the host reads every value in it, so no queued change is sent after.
        void rescanValues (clap_param_rescan_flags flags);
        class OutputEventSink;

        // Hosts that only collect events while they process (Qtractor sets a flag on
        // request_flush that its process() reads) never hear of a change made on an idle
        // plug-in. When nothing has taken the events a little while after a burst of changes,
        // the host is told on its main thread with a rescan of the values: at once when the host
        // drives the message loop (its main thread is the message thread then; Qtractor also
        // ignores request_callback), else through request_callback and on_main_thread.
        class UnheardChangesCheck;
        void noteChangeForHost();
        void tellHostOfUnheardChanges();

        // Audio ports
        uint32_t countPorts (bool isInput) const;
        bool getPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const;
        uint32_t countPortConfigs() const;
        bool getPortConfig (uint32_t index, clap_audio_ports_config_t& config) const;
        bool selectPortConfig (clap_id configId);

        // State, latency, tail
        bool saveState (const clap_ostream_t& stream);
        bool loadState (const clap_istream_t& stream);
        uint32_t getLatency() const;
        uint32_t getTail() const;

        // Editor
        bool isGuiApiSupported (const char* api, bool isFloating) const;
        bool createGui (const char* api, bool isFloating);
        void destroyGui();
        bool setGuiScale (double scale);
        bool getGuiSize (uint32_t& width, uint32_t& height) const;
        bool getGuiResizeHints (clap_gui_resize_hints_t& hints) const;
        bool setGuiSize (uint32_t width, uint32_t height);
        bool setGuiParent (const clap_window_t& window);
        bool showGui (bool shouldBeVisible);
        void onTimer (clap_id timerId);
        void onFd (int fd, clap_posix_fd_flags_t flags);

        // juce::AudioProcessorListener: changes coming from inside the plug-in.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
        void queueFromPlugin (ClapParameterOutbox::Kind kind, int parameterIndex, double value);

        // Changes the host makes must not echo back to it: a thread applying them marks itself.
        class HostChangeScope;
        bool isApplyingHostChangeOnThisThread() const noexcept;
        bool isAudioThread() const noexcept;

        template <typename Extension>
        const Extension* getHostExtension (const char* id) const;

        static ClapWrapper& from (const clap_plugin_t* plugin) noexcept;
        static const void* getExtension (const clap_plugin_t* plugin, const char* id);

        // The framework stays initialised, and its message loop alive, for the instance's life.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        juce::SharedResourcePointer<ClapEventLoop> eventLoop;

        const clap_host_t* const host;
        clap_plugin_t plugin {};
        std::unique_ptr<juce::AudioProcessor> processor;

        const clap_host_params_t* hostParams = nullptr;
        const clap_host_latency_t* hostLatency = nullptr;
        const clap_host_state_t* hostState = nullptr;
        const clap_host_gui_t* hostGui = nullptr;
        const clap_host_thread_check_t* hostThreadCheck = nullptr;
        ClapEventLoop::Client eventLoopClient;

        std::vector<ParameterSlot> parameters;
        ClapParameterOutbox toHost;
        std::atomic<bool> flushRequested { false };
        std::array<std::atomic<juce::Thread::ThreadID>, 4> hostChangeThreads {};

        double sampleRate = 0.0;
        bool initialised = false;
        std::atomic<bool> active { false };
        std::atomic<bool> processing { false };
        std::atomic<bool> activating { false };
        std::atomic<juce::Thread::ThreadID> audioThread { nullptr };
        juce::AudioBuffer<float> spareChannels;
        juce::MidiBuffer midi;

        // Latency changes the host still has to hear of, and other work for the main thread.
        std::atomic<int> latencyKnownToHost { 0 };
        std::atomic<bool> latencyChangePending { false };
        std::atomic<bool> restartPending { false };
        std::atomic<bool> rescanInfoPending { false };
        std::atomic<bool> markDirtyPending { false };
        std::atomic<bool> valuesRescanPending { false };

        // Every process() and params.flush() call: the host taking our events, or able to.
        std::atomic<juce::uint32> eventDeliveries { 0 };
        std::atomic<double> blockSeconds { 0.0 };
        std::unique_ptr<UnheardChangesCheck> unheardChangesCheck;

        std::unique_ptr<ClapEditorContainer> gui;
        std::optional<double> guiScale;

        JUCE_DECLARE_NON_COPYABLE (ClapWrapper)
    };
}
