/*
 * Exposes the framework's audio processor as a CLAP plug-in: the constructor fills the
 * clap_plugin_t table, and getExtension hands out static tables, with lambdas that find the
 * wrapper through plugin_data. Each process() or params.flush() call is one delivery:
 * applyHostEvents applies host parameter values, then sendPendingEvents drains the toHost outbox
 * that the processor-listener callbacks fill. Between deliveries, requestFlush and
 * UnheardChangesCheck make the host collect queued changes, by a flush request or later a values
 * rescan. Main-thread work is flagged atomically and run in onMainThread, and editor calls go
 * through callLockingMessageThread.
 */
#include "plugin/clap/ClapWrapper.h"
#include "plugin/clap/ClapEditorContainer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tamsel
{
    namespace
    {
        // Port ids as the framework's usual CLAP wrapping numbers them; saved host routings use them.
        constexpr clap_id inputPortIdBase = 1u << 15;
        // Input ids start at 32768 (1 << 15) and output ids at 1, so the main input is 32768 and
        // the main output 1; getPortInfo pairs each with the other base at the same index.
        constexpr clap_id outputPortIdBase = 1;

        // Far beyond any real state of this plug-in; stops a runaway stream from eating memory.
        constexpr std::size_t maxStateBytes = 64u * 1024u * 1024u;

        // The frame of the framework's binary XML block: magic "VC2!", a positive little-endian
        // length, and that many text bytes present after the 8-byte header.
        bool isCompleteStateBlock (const juce::MemoryBlock& block) noexcept
        {
            // Four bytes of magic and four of length; a block of exactly 8 bytes has no text and
            // fails the size test below.
            constexpr std::size_t headerBytes = 8;

            if (block.getSize() <= headerBytes)
                return false;

            const auto* bytes = static_cast<const juce::uint8*> (block.getData());

            // The first four bytes, read little-endian, must equal the framework's magic; any
            // other block is refused before the processor sees it.
            if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
                return false;

            // Read as signed, a length with the top bit set is negative and fails length > 0; e.g.
            // a 108-byte block accepts lengths 1 to 100, and 101 means the stream was cut short.
            const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
            return length > 0 && (std::size_t) length <= block.getSize() - headerBytes;
        }

        // Caps the channels handled per block; the channel pointer array in process() and the
        // spare buffer made in activate() are both bounded by it.
        constexpr int maxProcessChannels = 32;

        // One layout offered through the audio-ports-config extension: its CLAP config id, its
        // display name, and the channel count used for both main input and main output.
        struct PortConfig
        {
            clap_id id;
            const char* name;
            int channels;
        };

        // Stereo comes first, so a processor that supports both gets stereo as config index 0;
        // getPortConfig numbers only supported entries, so one that refuses stereo offers mono as
        // index 0.
        constexpr PortConfig portConfigs[] = { { 2, "Stereo", 2 }, { 1, "Mono", 1 } };

        // Any count other than 1 maps to stereo; portConfigs only holds 1 and 2.
        juce::AudioChannelSet channelSetFor (int channels)
        {
            return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        }

        // The text hashed into the CLAP id: the framework's parameter ID for hosted parameters,
        // else the decimal index, so an index-based parameter's id follows its position.
        juce::String parameterIdOf (juce::AudioProcessorParameter& parameter)
        {
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
                return hosted->getParameterID();

            return juce::String (parameter.getParameterIndex());
        }

        // The factory may be called from several threads while the host destroys other instances;
        // the framework's start-up and shut-down counters are not meant for that.
        std::mutex& creationMutex()
        {
            // A function-local static is constructed once on first use in a thread-safe way, so
            // the first create() and any destroy() share one mutex.
            static std::mutex mutex;
            return mutex;
        }

        // Counts other than 1 or 2 leave port_type null.
        const char* portTypeFor (int channels)
        {
            return channels == 1 ? CLAP_PORT_MONO : (channels == 2 ? CLAP_PORT_STEREO : nullptr);
        }
    }

    //==============================================================================================
    class ClapWrapper::HostChangeScope
    {
    public:
        // Claims the first empty slot in hostChangeThreads for this thread, so queueFromPlugin can
        // drop the listener callbacks raised while a host change is applied here. If every slot is
        // taken the scope claims nothing, and unless an outer scope on this thread holds one, the
        // thread is not recognised.
        explicit HostChangeScope (ClapWrapper& owner) noexcept
        {
            const auto self = juce::Thread::getCurrentThreadId();

            for (auto& entry : owner.hostChangeThreads)
            {
                // A fresh expected each pass matters because a failed compare-exchange overwrites
                // it; the exchange only takes an empty slot, so two threads entering at once never
                // share one.
                juce::Thread::ThreadID expected = nullptr;

                if (entry.compare_exchange_strong (expected, self))
                {
                    slot = &entry;
                    break;
                }
            }
        }

        ~HostChangeScope()
        {
            // Frees only the slot this scope claimed; a nested scope on the same thread has its
            // own slot, so the outer marking survives the inner scope's end.
            if (slot != nullptr)
                slot->store (nullptr);
        }

    private:
        std::atomic<juce::Thread::ThreadID>* slot = nullptr;

        JUCE_DECLARE_NON_COPYABLE (HostChangeScope)
    };

    bool ClapWrapper::isApplyingHostChangeOnThisThread() const noexcept
    {
        const auto self = juce::Thread::getCurrentThreadId();

        // True while any live HostChangeScope was opened on the calling thread.
        return std::any_of (hostChangeThreads.begin(), hostChangeThreads.end(),
                            [self] (const auto& entry) { return entry.load() == self; });
    }

    //==============================================================================================
    // Runs on the framework's message thread while a burst of changes from inside the plug-in
    // waits for the host. A burst ends when the host takes events (a process() or params.flush()
    // call) or when the host is told with a values rescan: 40 ms after the last change, or 250 ms
    // into a long drag, and never before the host has had two of its blocks' time to process, nor,
    // where the host drives the message loop, before its own loop has run once (a busy editor can
    // hold the host's thread longer than that; a host that flushes when asked does so there).
    class ClapWrapper::UnheardChangesCheck final : private juce::Timer
    {
    public:
        explicit UnheardChangesCheck (ClapWrapper& ownerIn) : owner (ownerIn) {}

        ~UnheardChangesCheck() override  { stopTimer(); }

        // On the thread that changed a parameter (the editor's: the message thread).
        void noteChange()
        {
            const auto now = nowMs();
            lastChangeMs = now;

            // Only the first change of a burst records the start time and the delivery and
            // host-turn baselines and starts the 20 ms timer; later changes only move lastChangeMs
            // forward.
            if (! burstOpen.exchange (true))
            {
                burstStartMs = now;
                deliveriesAtStart = owner.eventDeliveries.load();
                hostTurnsAtStart = owner.eventLoop->getHostTurns();
                startTimer (tickMs);
            }
        }

        // Clearing burstOpen lets the next noteChange open a new burst with fresh baselines.
        void stop()  { stopTimer(); burstOpen = false; }

    private:
        // The check runs every 20 ms; quietMs is the pause after the last change that ends a
        // burst, and longestWaitMs bounds how long a steady drag can keep one open.
        static constexpr int tickMs = 20;
        static constexpr double quietMs = 40.0;
        static constexpr double longestWaitMs = 250.0;

        static double nowMs() noexcept  { return juce::Time::getMillisecondCounterHiRes(); }

        void timerCallback() override
        {
            // eventDeliveries counts sendPendingEvents calls, so any change since the burst began
            // ends it without a rescan.
            if (owner.eventDeliveries.load() != deliveriesAtStart.load())
            {
                // The host takes the events itself.
                stop();
                return;
            }

            const auto now = nowMs();
            const auto age = now - burstStartMs.load();
            // At least 40 ms, else two blocks' time: 1024 frames at 48 kHz gives blockSeconds
            // about 0.0213 and a wait of about 42.7 ms; 4096 frames gives about 170.7 ms.
            const auto idleAfterMs = juce::jmax (quietMs, 2000.0 * owner.blockSeconds.load());

            // With idleAfterMs 40, a single click fires at the first tick once the burst is 40 ms
            // old, while a drag changing every 10 ms keeps waiting until the burst is 290 ms old.
            if (age < idleAfterMs || (now - lastChangeMs.load() < quietMs && age < longestWaitMs + idleAfterMs))
                return;

            // Where the host drives the message loop, no rescan before its loop has turned once
            // since the burst began, leaving its main thread the chance to flush first.
            if (owner.eventLoop->isHostDriven() && owner.eventLoop->getHostTurns() == hostTurnsAtStart.load())
                return;

            // Stopping first means a change made during the rescan opens a new burst instead of
            // landing in a closed one.
            stop();
            owner.tellHostOfUnheardChanges();
        }

        ClapWrapper& owner;
        // Atomics because noteChange runs on the thread that changed the parameter while
        // timerCallback runs on the message thread.
        std::atomic<bool> burstOpen { false };
        std::atomic<double> burstStartMs { 0.0 };
        std::atomic<double> lastChangeMs { 0.0 };
        std::atomic<juce::uint32> deliveriesAtStart { 0 };
        std::atomic<unsigned int> hostTurnsAtStart { 0 };
    };

    // The host's thread-check answer wins when available; otherwise the audio thread is the one
    // that last entered process(), and only while processing is on.
    bool ClapWrapper::isAudioThread() const noexcept
    {
        if (hostThreadCheck != nullptr && hostThreadCheck->is_audio_thread != nullptr)
            return hostThreadCheck->is_audio_thread (host);

        return processing.load() && audioThread.load() == juce::Thread::getCurrentThreadId();
    }

    //==============================================================================================
    clap_id ClapWrapper::parameterIdFor (const juce::String& parameterId) noexcept
    {
        // The CLAP id is the String hash reinterpreted as unsigned 32-bit, so it depends only on
        // the ID text and stays the same wherever that text does.
        return (clap_id) (juce::uint32) parameterId.hashCode();
    }

    bool ClapWrapper::copyText (const juce::String& text, char* destination, std::size_t capacity) noexcept
    {
        // A null or zero-size destination is left untouched and reports false; otherwise the
        // result always ends in a terminator.
        if (destination == nullptr || capacity == 0)
            return false;

        const char* utf8 = text.toRawUTF8();
        auto length = std::strlen (utf8);

        if (length >= capacity)
        {
            // Leaves room for the terminator; e.g. capacity 4 with "abé" (4 bytes) cuts to 3, byte
            // 3 is a continuation byte, so length drops to 2 and "ab" is copied.
            length = capacity - 1;

            // A continuation byte at the cut means the character before it was split: drop it whole.
            while (length > 0 && (static_cast<unsigned char> (utf8[length]) & 0xc0) == 0x80)
                --length;
        }

        std::memcpy (destination, utf8, length);
        destination[length] = '\0';
        return true;
    }

    // plugin_data was set to this wrapper in the constructor; every table entry gets its instance
    // this way.
    ClapWrapper& ClapWrapper::from (const clap_plugin_t* plugin) noexcept
    {
        return *static_cast<ClapWrapper*> (plugin->plugin_data);
    }

    template <typename Extension>
    const Extension* ClapWrapper::getHostExtension (const char* id) const
    {
        // A host without get_extension yields no host extensions, so every pointer fetched in init
        // stays null and each feature using one is skipped.
        if (host->get_extension == nullptr)
            return nullptr;

        return static_cast<const Extension*> (host->get_extension (host, id));
    }

    // While no host drives the message loop the framework's own thread is the message thread and
    // must be locked out; while a host drives it, its main thread (the caller) is that thread.
    template <typename Function>
    static void callLockingMessageThread (const ClapEventLoop& loop, Function&& function)
    {
        if (loop.isHostDriven())
        {
            function();
            return;
        }

        // MessageManagerLock waits until the framework's message thread is paused, so function
        // runs without racing it.
        const juce::MessageManagerLock lock;
        function();
    }

    //==============================================================================================
    const clap_plugin_t* ClapWrapper::create (const clap_host_t* host, const clap_plugin_descriptor_t* descriptor)
    {
        // A null host or descriptor or an incompatible CLAP version fails before the mutex is
        // taken; nullptr is the host's sign of failure.
        if (host == nullptr || descriptor == nullptr || ! clap_version_is_compatible (host->clap_version))
            return nullptr;

        // Held through construction so creating a processor never overlaps another instance's
        // destruction, which takes the same mutex.
        const std::lock_guard<std::mutex> lock (creationMutex());

        try
        {
            auto* wrapper = new ClapWrapper (host, descriptor);

            // A wrapper whose createPluginFilter gave no processor is deleted at once and the host
            // gets nullptr.
            if (wrapper->processor == nullptr)
            {
                delete wrapper;
                return nullptr;
            }

            // The host keeps a pointer to the embedded clap_plugin_t; from() maps it back to this
            // wrapper.
            return &wrapper->plugin;
        }
        catch (...)
        {
            // Any exception from construction becomes a failed create instead of escaping through
            // the C interface.
            return nullptr;
        }
    }

    ClapWrapper::ClapWrapper (const clap_host_t* hostIn, const clap_plugin_descriptor_t* descriptor)
        : host (hostIn)
    {
        // Every slot starts empty, so HostChangeScope's compare-exchange against nullptr can claim
        // it.
        for (auto& entry : hostChangeThreads)
            entry.store (nullptr);

        plugin.desc = descriptor;
        plugin.plugin_data = this;
        // Captureless lambdas convert to the plain function pointers the C table needs, each
        // forwarding to the member through from().
        plugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
        plugin.destroy = [] (const clap_plugin_t* p)
        {
            // Deletion takes the creation mutex so it never overlaps a create() running on another
            // thread.
            const std::lock_guard<std::mutex> lock (creationMutex());
            delete &from (p);
        };
        plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
        {
            return from (p).activate (rate, minFrames, maxFrames);
        };
        plugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
        plugin.start_processing = [] (const clap_plugin_t* p) { return from (p).startProcessing(); };
        plugin.stop_processing = [] (const clap_plugin_t* p) { from (p).stopProcessing(); };
        plugin.reset = [] (const clap_plugin_t* p) { from (p).reset(); };
        plugin.process = [] (const clap_plugin_t* p, const clap_process_t* block) -> clap_process_status
        {
            // A null block is answered with an error without touching the wrapper.
            return block != nullptr ? from (p).process (*block) : CLAP_PROCESS_ERROR;
        };
        plugin.get_extension = &ClapWrapper::getExtension;
        plugin.on_main_thread = [] (const clap_plugin_t* p) { from (p).onMainThread(); };

        // The framework has no wrapper type for CLAP; the processor sees none, as with the
        // framework's usual CLAP wrapping. No message-thread lock here: hosts may create
        // instances on a scanning thread while their main thread waits.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        // Both are set right before createPluginFilter so the processor built next sees
        // wrapperType_Undefined.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor.reset (createPluginFilter());
    }

    ClapWrapper::~ClapWrapper()
    {
        // The editor goes before the processor it shows; destroyGui also detaches the event loop
        // client.
        destroyGui();

        // Its timer runs on the message thread, which may be the framework's own.
        callLockingMessageThread (*eventLoop, [this] { unheardChangesCheck.reset(); });

        // Reached only for a wrapper whose processor was never created, which create() deletes at
        // once.
        if (processor == nullptr)
            return;

        // Removed first so no parameter or processor notification reaches this wrapper while it is
        // being torn down.
        processor->removeListener (this);

        // Resources are released only if the host destroyed the plug-in while still active;
        // exchange clears the flag in the same step.
        if (active.exchange (false))
            processor->releaseResources();

        // The processor is destroyed under the same message-thread rule as the editor it may own.
        callLockingMessageThread (*eventLoop, [this] { processor.reset(); });
    }

    //==============================================================================================
    bool ClapWrapper::init()
    {
        // A repeated init() does nothing and reports success.
        if (initialised)
            return true;

        // Host extensions are looked up once here; any may be null and each use checks for that.
        hostParams = getHostExtension<clap_host_params_t> (CLAP_EXT_PARAMS);
        hostLatency = getHostExtension<clap_host_latency_t> (CLAP_EXT_LATENCY);
        hostState = getHostExtension<clap_host_state_t> (CLAP_EXT_STATE);
        hostGui = getHostExtension<clap_host_gui_t> (CLAP_EXT_GUI);
        hostThreadCheck = getHostExtension<clap_host_thread_check_t> (CLAP_EXT_THREAD_CHECK);

        eventLoopClient.host = host;
        eventLoopClient.timers = getHostExtension<clap_host_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
        eventLoopClient.fds = getHostExtension<clap_host_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);

        // Slot order is the processor's parameter order, so a slot's position is the
        // parameterIndex used by the listener callbacks, the outbox and OutputEventSink.
        for (auto* parameter : processor->getParameters())
            parameters.push_back ({ parameterIdFor (parameterIdOf (*parameter)), parameter });

        // Sized before the listener is added below, so the first change notification already finds
        // its state in the outbox.
        toHost.setParameterCount ((int) parameters.size());

        // The latency the host starts with; activate and audioProcessorChanged compare against it
        // to tell a real change.
        latencyKnownToHost = processor->getLatencySamples();
        unheardChangesCheck = std::make_unique<UnheardChangesCheck> (*this);
        processor->addListener (this);
        initialised = true;
        return true;
    }

    bool ClapWrapper::activate (double newSampleRate, uint32_t, uint32_t maxFrames)
    {
        // Refuses a second activation, a zero, negative, NaN or infinite rate (the negated
        // comparison also catches NaN), and zero maxFrames.
        if (active.load() || ! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate) || maxFrames == 0)
            return false;

        // maxFrames becomes the framework's int block size, clamped to INT_MAX; minFrames is
        // unused.
        const auto blockSize = (int) std::min<uint32_t> (maxFrames, (uint32_t) INT_MAX);

        try
        {
            // True during prepareToPlay so audioProcessorChanged leaves latency changes made there
            // to the report below.
            activating = true;
            processor->setRateAndBufferSizeDetails (newSampleRate, blockSize);
            processor->prepareToPlay (newSampleRate, blockSize);
            activating = false;

            const auto channels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
            // One spare channel of maxFrames samples per processor channel, 1 to 32, standing in
            // for any output channel the host leaves null; e.g. 2 in and 6 out gives 6.
            spareChannels.setSize (juce::jlimit (1, maxProcessChannels, channels), blockSize);
        }
        catch (...)
        {
            // An exception leaves the plug-in inactive with activating cleared.
            activating = false;
            return false;
        }

        sampleRate = newSampleRate;
        // Feeds the unheard-changes wait: 512 frames at 44.1 kHz is about 11.6 ms.
        blockSeconds = (double) blockSize / newSampleRate;
        // A restart asked for earlier is met by this activation.
        restartPending = false;
        active = true;

        // The host may only hear of a new latency while the plug-in is being activated.
        const auto latency = processor->getLatencySamples();
        // exchange stores the new value as known to the host and returns the old one in one step.
        const auto latencyChanged = latency != latencyKnownToHost.exchange (latency);

        // One report covers both a change flagged while inactive and one made by prepareToPlay
        // itself.
        if ((latencyChangePending.exchange (false) || latencyChanged) && hostLatency != nullptr && hostLatency->changed != nullptr)
            hostLatency->changed (host);

        return true;
    }

    void ClapWrapper::deactivate()
    {
        // A second deactivate does nothing.
        if (! active.exchange (false))
            return;

        // Cleared so isAudioThread's fallback stops matching the old audio thread.
        processing = false;
        processor->releaseResources();
    }

    bool ClapWrapper::startProcessing()
    {
        // This flag only gates isAudioThread's fallback; nothing else starts here.
        processing = true;
        return true;
    }

    void ClapWrapper::stopProcessing()
    {
        processing = false;
    }

    void ClapWrapper::reset()
    {
        processor->reset();
    }

    clap_process_status ClapWrapper::process (const clap_process_t& block)
    {
        // Stored every block so isAudioThread's fallback follows the host if it changes threads
        // between blocks.
        audioThread.store (juce::Thread::getCurrentThreadId());

        // Every parameter event of the block applies to the whole block.
        applyHostEvents (block.in_events);

        const auto frames = block.frames_count;

        // Audio is only processed with frames and an output port; host events are applied above
        // and queued changes sent below either way.
        if (frames > 0 && block.audio_outputs_count > 0 && block.audio_outputs != nullptr)
        {
            // Only the first input and output ports are used.
            auto& output = block.audio_outputs[0];
            const auto* input = block.audio_inputs_count > 0 ? block.audio_inputs : nullptr;
            // The processor's wider side, capped at 32; e.g. 1 in and 2 out processes 2 channels.
            const auto numChannels = juce::jmin (maxProcessChannels,
                                                 juce::jmax (processor->getTotalNumInputChannels(),
                                                             processor->getTotalNumOutputChannels()));
            float* channels[maxProcessChannels] = {};
            bool complete = true;

            for (int c = 0; c < numChannels; ++c)
            {
                // Processor channel c writes to host output channel c whenever that channel
                // exists.
                float* destination = (output.data32 != nullptr && (uint32_t) c < output.channel_count) ? output.data32[c] : nullptr;

                if (destination == nullptr)
                {
                    // A missing host channel borrows the spare buffer's channel of the same index;
                    // a block longer than maxFrames, or an index beyond the spare buffer, abandons
                    // processing and the output is cleared below.
                    if ((int) frames > spareChannels.getNumSamples() || c >= spareChannels.getNumChannels())
                    {
                        complete = false;
                        break;
                    }

                    destination = spareChannels.getWritePointer (c);
                }

                // Input channel c feeds processor channel c; a missing input channel is
                // zero-filled.
                const float* source = (input != nullptr && input->data32 != nullptr && (uint32_t) c < input->channel_count)
                                          ? input->data32[c] : nullptr;

                // In-place pairs share memory; separate buffers are processed in the output.
                if (source == nullptr)
                    juce::FloatVectorOperations::clear (destination, (int) frames);
                else if (source != destination)
                    juce::FloatVectorOperations::copy (destination, source, (int) frames);

                channels[c] = destination;
            }

            bool processed = false;

            if (complete && numChannels > 0)
            {
                // The buffer refers to the host's memory without copying, so the processor writes
                // straight into the host's output or the spare channels.
                juce::AudioBuffer<float> buffer (channels, numChannels, (int) frames);
                // Cleared every block: no MIDI comes in from the host, and what the processor
                // writes here is not passed on.
                midi.clear();

                // A processor that suspended itself is silent; the audio thread never waits for it.
                const juce::ScopedTryLock callbackLock (processor->getCallbackLock());

                if (callbackLock.isLocked() && ! processor->isSuspended())
                {
                    processor->processBlock (buffer, midi);
                    processed = true;
                }
            }

            // After processing, channels past numChannels are zeroed; otherwise every non-null
            // output channel is, so a skipped block is silent. E.g. 2 processed channels into a
            // 4-channel port zero channels 2 and 3.
            if (output.data32 != nullptr)
                for (uint32_t c = processed ? (uint32_t) numChannels : 0; c < output.channel_count; ++c)
                    if (output.data32[c] != nullptr)
                        juce::FloatVectorOperations::clear (output.data32[c], (int) frames);

            // No channel is declared constant, so the host reads every sample.
            output.constant_mask = 0;
        }

        // Queued plug-in changes go out after the audio, closing the delivery applyHostEvents
        // opened.
        sendPendingEvents (block.out_events);
        return CLAP_PROCESS_CONTINUE;
    }

    void ClapWrapper::onMainThread()
    {
        // Each exchange clears its flag before the work, so a request arriving during this call is
        // kept for the next callback; a restart is only asked of an active plug-in, since an
        // inactive one reports latency at its next activate.
        if (restartPending.exchange (false) && active.load() && host->request_restart != nullptr)
            host->request_restart (host);

        if (rescanInfoPending.exchange (false))
            rescanValues (CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_VALUES);

        if (markDirtyPending.exchange (false) && hostState != nullptr && hostState->mark_dirty != nullptr)
            hostState->mark_dirty (host);

        if (valuesRescanPending.exchange (false))
            rescanValues (CLAP_PARAM_RESCAN_VALUES);
    }

    void ClapWrapper::rescanValues (clap_param_rescan_flags flags)
    {
        // Without the host's rescan, markKnownToHost is skipped too, so queued changes stay to be
        // delivered normally.
        if (hostParams == nullptr || hostParams->rescan == nullptr)
            return;

        // Before the call: a change made while the host reads is then sent as well, never lost.
        toHost.markKnownToHost();
        hostParams->rescan (host, flags);
    }

    //==============================================================================================
    const ClapWrapper::ParameterSlot* ClapWrapper::findParameter (clap_id id) const noexcept
    {
        // Linear search by CLAP id; the first slot with a matching id is returned.
        for (const auto& slot : parameters)
            if (slot.id == id)
                return &slot;

        return nullptr;
    }

    bool ClapWrapper::getParameterInfo (uint32_t index, clap_param_info_t& info) const
    {
        // index is a position in parameters, not a CLAP id.
        if (index >= parameters.size())
            return false;

        const auto& slot = parameters[index];
        auto& parameter = *slot.parameter;

        // Zeroing leaves the module path empty and every unset flag off.
        std::memset (&info, 0, sizeof (info));
        info.id = slot.id;
        // Every parameter is reported on the normalised 0 to 1 range; only boolean ones are marked
        // stepped.
        info.flags = (parameter.isAutomatable() ? (clap_param_info_flags) CLAP_PARAM_IS_AUTOMATABLE : 0u)
                   | (parameter.isBoolean() ? (clap_param_info_flags) CLAP_PARAM_IS_STEPPED : 0u);
        // The parameter object is the cookie, and OutputEventSink sends the same cookie back with
        // each value event.
        info.cookie = slot.parameter;
        // The name is asked for at most CLAP_NAME_SIZE - 1 characters; copyText still cuts by
        // bytes when UTF-8 makes it longer.
        copyText (parameter.getName (CLAP_NAME_SIZE - 1), info.name, CLAP_NAME_SIZE);
        info.min_value = 0.0;
        info.max_value = 1.0;
        info.default_value = (double) parameter.getDefaultValue();
        return true;
    }

    bool ClapWrapper::getParameterValue (clap_id id, double& value) const
    {
        if (const auto* slot = findParameter (id))
        {
            value = (double) slot->parameter->getValue();
            return true;
        }

        return false;
    }

    bool ClapWrapper::valueToText (clap_id id, double value, char* buffer, uint32_t capacity) const
    {
        const auto* slot = findParameter (id);

        if (slot == nullptr || buffer == nullptr || capacity == 0 || ! std::isfinite (value))
            return false;

        // capacity - 1 leaves room for the terminator, capped to fit the framework's int length.
        const auto maximumLength = (int) std::min<uint32_t> (capacity - 1, (uint32_t) INT_MAX);
        // Out-of-range values are clamped to 0 to 1 before formatting; non-finite ones were
        // refused above.
        const auto text = slot->parameter->getText ((float) juce::jlimit (0.0, 1.0, value), maximumLength);

        // The parameter may ignore the length it is given; the host's buffer still ends in zero.
        return copyText (text, buffer, capacity);
    }

    bool ClapWrapper::textToValue (clap_id id, const char* text, double& value) const
    {
        const auto* slot = findParameter (id);

        if (slot == nullptr || text == nullptr)
            return false;

        // The parsed value is clamped into the 0 to 1 range getParameterInfo reported; any text
        // yields true with whatever getValueForText returns.
        value = juce::jlimit (0.0, 1.0, (double) slot->parameter->getValueForText (juce::String::fromUTF8 (text)));
        return true;
    }

    // Every delivery (process() or params.flush()) starts here.
    void ClapWrapper::applyHostEvents (const clap_input_events_t* in)
    {
        // Runs before any early return, so a delivery with no input events still counts as one for
        // the outbox.
        toHost.beginDelivery();

        if (in == nullptr || in->size == nullptr || in->get == nullptr)
            return;

        const auto count = in->size (in);

        if (count == 0)
            return;

        // Marks this thread so the listener callbacks raised by setValueNotifyingHost below are
        // not queued back to the host as plug-in changes.
        const HostChangeScope scope (*this);

        for (uint32_t i = 0; i < count; ++i)
        {
            const auto* header = in->get (in, i);

            // Only core param-value events of full size are applied; every other event type is
            // skipped.
            if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID
                || header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof (clap_event_param_value_t))
                continue;

            const auto& event = *reinterpret_cast<const clap_event_param_value_t*> (header);

            const auto* slot = findParameter (event.param_id);

            // Unknown ids and non-finite values are dropped.
            if (slot == nullptr || ! std::isfinite (event.value))
                continue;

            // Notifying the listeners is what moves the parameter state's raw value.
            slot->parameter->setValueNotifyingHost ((float) juce::jlimit (0.0, 1.0, event.value));
            // The outbox is told the value the parameter actually holds after clamping and any
            // snapping, at the slot's position in parameters.
            toHost.noteHostValue ((int) (slot - parameters.data()), (double) slot->parameter->getValue());
        }
    }

    // The outbox's events as CLAP events on the host's output list.
    class ClapWrapper::OutputEventSink final : public ClapParameterOutbox::Sink
    {
    public:
        OutputEventSink (const ClapWrapper& ownerIn, const clap_output_events_t& outIn) noexcept
            : owner (ownerIn), out (outIn) {}

        void send (ClapParameterOutbox::Kind kind, int parameterIndex, double value) noexcept override
        {
            // Indices come from the outbox, whose entries queueFromPlugin checked against
            // parameters.size().
            const auto& slot = owner.parameters[(size_t) parameterIndex];

            if (kind == ClapParameterOutbox::Kind::value)
            {
                // Time 0 places every event at the block's start, and -1 for note, port, channel
                // and key applies the change to the whole parameter.
                clap_event_param_value_t message {};
                message.header.size = sizeof (message);
                message.header.time = 0;
                message.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                message.header.type = CLAP_EVENT_PARAM_VALUE;
                message.header.flags = 0;
                message.param_id = slot.id;
                message.cookie = slot.parameter;
                message.note_id = -1;
                message.port_index = -1;
                message.channel = -1;
                message.key = -1;
                message.value = value;
                out.try_push (&out, &message.header);
                return;
            }

            // Gesture events carry only the id; begin or end follows the kind.
            clap_event_param_gesture_t message {};
            message.header.size = sizeof (message);
            message.header.time = 0;
            message.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            message.header.type = kind == ClapParameterOutbox::Kind::gestureBegin ? (uint16_t) CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                                   : (uint16_t) CLAP_EVENT_PARAM_GESTURE_END;
            message.header.flags = 0;
            message.param_id = slot.id;
            out.try_push (&out, &message.header);
        }

        double currentValue (int parameterIndex) const noexcept override
        {
            // Read live from the parameter when the outbox restates a value.
            return (double) owner.parameters[(size_t) parameterIndex].parameter->getValue();
        }

    private:
        const ClapWrapper& owner;
        const clap_output_events_t& out;
    };

    void ClapWrapper::sendPendingEvents (const clap_output_events_t* out)
    {
        // Counted before the null check so a delivery without an output list still ends an
        // UnheardChangesCheck burst.
        eventDeliveries.fetch_add (1);

        if (out == nullptr || out->try_push == nullptr)
            return;

        // Cleared before delivering so a change queued during or after this delivery can ask for
        // another flush.
        flushRequested = false;

        OutputEventSink sink (*this, *out);
        toHost.deliver (sink);
    }

    void ClapWrapper::flushParameters (const clap_input_events_t* in, const clap_output_events_t* out)
    {
        // params.flush() is a whole delivery in the same order as process(): host values in, then
        // queued changes out.
        applyHostEvents (in);
        sendPendingEvents (out);
    }

    // Outside processing the host only collects our events when asked to.
    void ClapWrapper::requestFlush()
    {
        // Nothing to ask without request_flush, and nothing on the audio thread, where the current
        // block delivers the events.
        if (hostParams == nullptr || hostParams->request_flush == nullptr || isAudioThread())
            return;

        // Many changes between deliveries send one request; sendPendingEvents clears the flag.
        if (! flushRequested.exchange (true))
            hostParams->request_flush (host);
    }

    void ClapWrapper::queueFromPlugin (ClapParameterOutbox::Kind kind, int parameterIndex, double value)
    {
        // Drops echoes of host changes applied on this thread and indices outside parameters.
        if (isApplyingHostChangeOnThisThread() || ! juce::isPositiveAndBelow (parameterIndex, (int) parameters.size()))
            return;

        // Queued first, then a flush is asked for, then the burst timer is fed as the fallback for
        // hosts that do not flush when asked.
        toHost.push (kind, parameterIndex, value);
        requestFlush();
        noteChangeForHost();
    }

    void ClapWrapper::tellHostOfUnheardChanges()
    {
        // This counts as the host's main thread only when the host drives the message loop and,
        // where it can say, confirms it.
        const bool onHostMainThread = eventLoop->isHostDriven()
                                      && (hostThreadCheck == nullptr || hostThreadCheck->is_main_thread == nullptr
                                          || hostThreadCheck->is_main_thread (host));

        if (onHostMainThread)
        {
            rescanValues (CLAP_PARAM_RESCAN_VALUES);
            return;
        }

        // Off the host's main thread the rescan waits for onMainThread, which request_callback
        // schedules.
        valuesRescanPending = true;

        if (host->request_callback != nullptr)
            host->request_callback (host);
    }

    void ClapWrapper::noteChangeForHost()
    {
        // Changes on the audio thread go out with that very block.
        if (unheardChangesCheck == nullptr || isAudioThread() || hostParams == nullptr || hostParams->rescan == nullptr)
            return;

        // Only changes off the audio thread, with a host that can rescan, start the burst timer.
        unheardChangesCheck->noteChange();
    }

    void ClapWrapper::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
    {
        // A parameter may hold other than what it was given (Rate snaps to its 0.01 Hz steps): the
        // host is sent what it holds, which is what it reads back.
        const auto held = juce::isPositiveAndBelow (parameterIndex, (int) parameters.size())
                              ? parameters[(size_t) parameterIndex].parameter->getValue()
                              : newValue;
        // An index outside parameters keeps newValue, and queueFromPlugin then drops it.
        queueFromPlugin (ClapParameterOutbox::Kind::value, parameterIndex, (double) held);
    }

    void ClapWrapper::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
    {
        // Gestures carry no value; 0.0 only fills the argument.
        queueFromPlugin (ClapParameterOutbox::Kind::gestureBegin, parameterIndex, 0.0);
    }

    void ClapWrapper::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
    {
        queueFromPlugin (ClapParameterOutbox::Kind::gestureEnd, parameterIndex, 0.0);
    }

    void ClapWrapper::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
    {
        bool needsMainThread = false;

        // A change made while preparing is reported from activate() itself. Any other change
        // waits for the next activation, for which an active plug-in asks with a restart.
        // (Notices that carry every flag at once do not count unless the latency really moved.)
        if (details.latencyChanged && ! activating.load() && processor->getLatencySamples() != latencyKnownToHost.load())
        {
            // Recorded even while inactive so the next activate() tells the host.
            latencyChangePending = true;

            if (active.load())
            {
                // An active plug-in cannot report latency now, so onMainThread asks the host to
                // restart it through deactivation and activation.
                restartPending = true;
                needsMainThread = true;
            }
        }

        if (details.parameterInfoChanged)
        {
            // Handled in onMainThread as one info, text and values rescan.
            rescanInfoPending = true;
            needsMainThread = true;
        }

        if (details.nonParameterStateChanged)
        {
            // onMainThread marks the state dirty through the host's state extension.
            markDirtyPending = true;
            needsMainThread = true;
        }

        // One callback request covers every flag set above; onMainThread checks each.
        if (needsMainThread && host->request_callback != nullptr)
            host->request_callback (host);
    }

    //==============================================================================================
    uint32_t ClapWrapper::countPorts (bool isInput) const
    {
        const auto* bus = processor->getBus (isInput, 0);
        // Only bus 0 is exposed: one port when it is enabled with channels, else none.
        return (bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0) ? 1u : 0u;
    }

    bool ClapWrapper::getPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const
    {
        if (index >= countPorts (isInput))
            return false;

        const auto* bus = processor->getBus (isInput, (int) index);
        const auto channels = bus->getNumberOfChannels();

        std::memset (&info, 0, sizeof (info));
        // The main input gets 32768 and the main output 1, and each names the other as its
        // in-place pair when both sides exist.
        info.id = (isInput ? inputPortIdBase : outputPortIdBase) + index;
        copyText (bus->getName(), info.name, CLAP_NAME_SIZE);
        info.flags = index == 0 ? (uint32_t) CLAP_AUDIO_PORT_IS_MAIN : 0u;
        info.channel_count = (uint32_t) channels;
        info.port_type = portTypeFor (channels);
        info.in_place_pair = index < countPorts (! isInput) ? (isInput ? outputPortIdBase : inputPortIdBase) + index
                                                            : CLAP_INVALID_ID;
        return true;
    }

    uint32_t ClapWrapper::countPortConfigs() const
    {
        // Asks getPortConfig for 0, 1, 2 and so on until it fails, so the count always matches the
        // configs handed out.
        uint32_t count = 0;
        clap_audio_ports_config_t unused;

        while (getPortConfig (count, unused))
            ++count;

        return count;
    }

    bool ClapWrapper::getPortConfig (uint32_t index, clap_audio_ports_config_t& config) const
    {
        uint32_t supported = 0;

        for (const auto& candidate : portConfigs)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (channelSetFor (candidate.channels));
            layout.outputBuses.add (channelSetFor (candidate.channels));

            // Only layouts the processor accepts are numbered.
            if (! processor->checkBusesLayoutSupported (layout))
                continue;

            // supported counts accepted layouts; the one whose number equals index is returned.
            if (supported++ != index)
                continue;

            std::memset (&config, 0, sizeof (config));
            config.id = candidate.id;
            copyText (candidate.name, config.name, CLAP_NAME_SIZE);
            config.input_port_count = 1;
            config.output_port_count = 1;
            config.has_main_input = true;
            config.main_input_channel_count = (uint32_t) candidate.channels;
            config.main_input_port_type = portTypeFor (candidate.channels);
            config.has_main_output = true;
            config.main_output_channel_count = (uint32_t) candidate.channels;
            config.main_output_port_type = portTypeFor (candidate.channels);
            return true;
        }

        return false;
    }

    bool ClapWrapper::selectPortConfig (clap_id configId)
    {
        // The layout can only be chosen while inactive.
        if (active.load())
            return false;

        for (const auto& candidate : portConfigs)
        {
            if (candidate.id != configId)
                continue;

            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (channelSetFor (candidate.channels));
            layout.outputBuses.add (channelSetFor (candidate.channels));
            // The result is whether the processor took the layout; an unknown id falls through to
            // false.
            return processor->setBusesLayout (layout);
        }

        return false;
    }

    //==============================================================================================
    bool ClapWrapper::saveState (const clap_ostream_t& stream)
    {
        if (stream.write == nullptr)
            return false;

        juce::MemoryBlock state;
        processor->getStateInformation (state);

        auto* data = static_cast<const char*> (state.getData());
        auto remaining = (uint64_t) state.getSize();

        // Hosts may take the block in pieces.
        while (remaining > 0)
        {
            // The host may take fewer bytes than offered; the loop resumes after them, e.g. 10,000
            // bytes written as 4,096 + 4,096 + 1,808.
            const auto written = stream.write (&stream, data, remaining);

            // Zero, an error, or more than was offered fails the save instead of looping forever
            // or running past the data.
            if (written <= 0 || (uint64_t) written > remaining)
                return false;

            data += written;
            remaining -= (uint64_t) written;
        }

        return true;
    }

    bool ClapWrapper::loadState (const clap_istream_t& stream)
    {
        if (stream.read == nullptr)
            return false;

        // The processor takes its state in one piece: read the stream to its end first.
        juce::MemoryBlock state;
        // Read 4 KiB at a time into the growing block.
        char chunk[4096];

        for (;;)
        {
            const auto bytesRead = stream.read (&stream, chunk, sizeof (chunk));

            // A negative count or one beyond the chunk size ends the load as failed.
            if (bytesRead < 0 || bytesRead > (int64_t) sizeof (chunk))
                return false;

            // Zero bytes marks the stream's end.
            if (bytesRead == 0)
                break;

            state.append (chunk, (size_t) bytesRead);

            // Checked after each append, so the load stops once the total passes 64 MiB.
            if (state.getSize() > maxStateBytes)
                return false;
        }

        // The processor's state is the framework's binary XML block. Only its frame is checked
        // here (the processor parses the text itself, with a parser fit for hostile bytes): a
        // block that is not ours, or that the host cut short, is refused untouched.
        if (! isCompleteStateBlock (state))
            return false;

        {
            // Parameter changes the load makes are recognised as the host's on this thread and are
            // not queued back as plug-in changes.
            const HostChangeScope scope (*this);
            processor->setStateInformation (state.getData(), (int) state.getSize());
        }

        // No rescan and no parameter events: the host started this load and reads the restored
        // values itself. Some hosts (Qtractor) count a rescan here as an edit of the project.
        // Changes queued before the load are older than what the host reads now.
        toHost.markKnownToHost();
        return true;
    }

    uint32_t ClapWrapper::getLatency() const
    {
        // A negative latency is reported as 0.
        return (uint32_t) juce::jmax (0, processor->getLatencySamples());
    }

    uint32_t ClapWrapper::getTail() const
    {
        const auto seconds = processor->getTailLengthSeconds();

        // Zero, negative and NaN tails report no tail.
        if (! (seconds > 0.0))
            return 0;

        // An infinite tail is reported as UINT32_MAX.
        if (std::isinf (seconds))
            return UINT32_MAX;

        const auto rate = sampleRate > 0.0 ? sampleRate : processor->getSampleRate();
        // Finite tails round up to whole samples and stop one below UINT32_MAX; e.g. 0.5 s at 44.1
        // kHz is 22,050 samples. Before activation the processor's own rate is used.
        return (uint32_t) juce::jlimit (0.0, (double) (UINT32_MAX - 1), std::ceil (seconds * rate));
    }

    //==============================================================================================
    bool ClapWrapper::isGuiApiSupported (const char* api, bool isFloating) const
    {
        // Only embedded X11 windows are offered, and only for a processor with an editor.
        return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating && processor->hasEditor();
    }

    bool ClapWrapper::createGui (const char* api, bool isFloating)
    {
        if (! isGuiApiSupported (api, isFloating))
            return false;

        // A second createGui keeps the existing editor.
        if (gui != nullptr)
            return true;

        // Before any lock: the framework's thread is stopped, and this thread takes over, here.
        eventLoop->attach (eventLoopClient);

        try
        {
            callLockingMessageThread (*eventLoop, [this]
            {
                gui = std::make_unique<ClapEditorContainer> (*processor);

                // A container without an editor is discarded, and createGui then fails.
                if (! gui->hasEditor())
                {
                    gui.reset();
                    return;
                }

                gui->setHostScale (guiScale);
                // The editor's own size changes are passed on to the host as resize requests.
                gui->onPhysicalSizeChanged = [this] (int width, int height)
                {
                    if (hostGui != nullptr && hostGui->request_resize != nullptr)
                        hostGui->request_resize (host, (uint32_t) width, (uint32_t) height);
                };
            });
        }
        catch (...)
        {
            // An exception during construction leaves no editor and falls through to the detach
            // below.
            gui.reset();
        }

        if (gui == nullptr)
        {
            // Undoes the attach above, so a failed create leaves the event loop as it was.
            eventLoop->detach (eventLoopClient);
            return false;
        }

        return true;
    }

    void ClapWrapper::destroyGui()
    {
        if (gui != nullptr)
            callLockingMessageThread (*eventLoop, [this] { gui.reset(); });

        // Runs even with no editor, so the destructor's call also ends any attachment.
        eventLoop->detach (eventLoopClient);
    }

    bool ClapWrapper::setGuiScale (double scale)
    {
        if (! (scale > 0.0) || ! std::isfinite (scale))
            return false;

        // Stored even before an editor exists; createGui applies it.
        guiScale = scale;

        if (gui != nullptr)
            callLockingMessageThread (*eventLoop, [this] { gui->setHostScale (guiScale); });

        return true;
    }

    bool ClapWrapper::getGuiSize (uint32_t& width, uint32_t& height) const
    {
        if (gui == nullptr)
            return false;

        int w = 0, h = 0;
        // Read under the message-thread rule like every other editor call.
        callLockingMessageThread (*eventLoop, [&] { w = gui->getPhysicalWidth(); h = gui->getPhysicalHeight(); });
        width = (uint32_t) w;
        height = (uint32_t) h;
        // A zero width or height reports failure.
        return w > 0 && h > 0;
    }

    // The editor has one size: neither direction resizes, and its proportions are those of that
    // size (0 x 0 until the editor exists).
    bool ClapWrapper::getGuiResizeHints (clap_gui_resize_hints_t& hints) const
    {
        uint32_t width = 0, height = 0;
        // The result is ignored; without an editor both stay 0.
        getGuiSize (width, height);

        hints.can_resize_horizontally = false;
        hints.can_resize_vertically = false;
        hints.preserve_aspect_ratio = true;
        hints.aspect_ratio_width = width;
        hints.aspect_ratio_height = height;
        return true;
    }

    // The editor has one size: a request for any other is refused.
    bool ClapWrapper::setGuiSize (uint32_t width, uint32_t height)
    {
        uint32_t currentWidth = 0, currentHeight = 0;
        // Succeeds only for the exact size the editor already has, so the request changes nothing.
        return getGuiSize (currentWidth, currentHeight) && width == currentWidth && height == currentHeight;
    }

    bool ClapWrapper::setGuiParent (const clap_window_t& window)
    {
        // Only a nonzero window id under the X11 API is accepted.
        if (gui == nullptr || window.api == nullptr || std::strcmp (window.api, CLAP_WINDOW_API_X11) != 0 || window.x11 == 0)
            return false;

        callLockingMessageThread (*eventLoop, [&]
        {
            // The X11 window id is passed on as a pointer-sized handle.
            gui->attachToHostWindow (reinterpret_cast<void*> ((juce::pointer_sized_uint) window.x11));
        });

        return true;
    }

    bool ClapWrapper::showGui (bool shouldBeVisible)
    {
        if (gui == nullptr)
            return false;

        callLockingMessageThread (*eventLoop, [&] { gui->setVisible (shouldBeVisible); });
        return true;
    }

    void ClapWrapper::onTimer (clap_id timerId)
    {
        // Host timer callbacks go to the event loop together with this instance's client.
        eventLoop->timerFired (eventLoopClient, timerId);
    }

    void ClapWrapper::onFd (int fd, clap_posix_fd_flags_t flags)
    {
        // Host fd callbacks go to the event loop the same way.
        eventLoop->fdReady (eventLoopClient, fd, flags);
    }

    //==============================================================================================
    const void* ClapWrapper::getExtension (const clap_plugin_t*, const char* id)
    {
        // Function-local static tables shared by every instance; each entry finds its instance
        // through from(p), and a null out-pointer from the host fails before reaching the wrapper.
        static const clap_plugin_params_t params {
            [] (const clap_plugin_t* p) { return (uint32_t) from (p).parameters.size(); },
            [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
            {
                return info != nullptr && from (p).getParameterInfo (index, *info);
            },
            [] (const clap_plugin_t* p, clap_id id, double* value)
            {
                return value != nullptr && from (p).getParameterValue (id, *value);
            },
            [] (const clap_plugin_t* p, clap_id id, double value, char* buffer, uint32_t capacity)
            {
                return from (p).valueToText (id, value, buffer, capacity);
            },
            [] (const clap_plugin_t* p, clap_id id, const char* text, double* value)
            {
                return value != nullptr && from (p).textToValue (id, text, *value);
            },
            [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
            {
                from (p).flushParameters (in, out);
            },
        };

        static const clap_plugin_audio_ports_t audioPorts {
            [] (const clap_plugin_t* p, bool isInput) { return from (p).countPorts (isInput); },
            [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
            {
                return info != nullptr && from (p).getPortInfo (index, isInput, *info);
            },
        };

        static const clap_plugin_audio_ports_config_t audioPortsConfig {
            [] (const clap_plugin_t* p) { return from (p).countPortConfigs(); },
            [] (const clap_plugin_t* p, uint32_t index, clap_audio_ports_config_t* config)
            {
                return config != nullptr && from (p).getPortConfig (index, *config);
            },
            [] (const clap_plugin_t* p, clap_id configId) { return from (p).selectPortConfig (configId); },
        };

        static const clap_plugin_state_t state {
            [] (const clap_plugin_t* p, const clap_ostream_t* stream)
            {
                // Exceptions from the processor's state code become a failed save or load instead
                // of escaping into the host.
                try { return stream != nullptr && from (p).saveState (*stream); }
                catch (...) { return false; }
            },
            [] (const clap_plugin_t* p, const clap_istream_t* stream)
            {
                try { return stream != nullptr && from (p).loadState (*stream); }
                catch (...) { return false; }
            },
        };

        static const clap_plugin_latency_t latency {
            [] (const clap_plugin_t* p) { return from (p).getLatency(); },
        };

        static const clap_plugin_tail_t tail {
            [] (const clap_plugin_t* p) { return from (p).getTail(); },
        };

        static const clap_plugin_gui_t gui {
            [] (const clap_plugin_t* p, const char* api, bool isFloating) { return from (p).isGuiApiSupported (api, isFloating); },
            [] (const clap_plugin_t*, const char** api, bool* isFloating)
            {
                // The preferred window is always embedded X11, matching isGuiApiSupported.
                if (api == nullptr || isFloating == nullptr)
                    return false;

                *api = CLAP_WINDOW_API_X11;
                *isFloating = false;
                return true;
            },
            [] (const clap_plugin_t* p, const char* api, bool isFloating) { return from (p).createGui (api, isFloating); },
            [] (const clap_plugin_t* p) { from (p).destroyGui(); },
            [] (const clap_plugin_t* p, double scale) { return from (p).setGuiScale (scale); },
            [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
            {
                // get_size needs both out-pointers; the entries after it answer can_resize and
                // adjust_size with false and ignore set_transient and suggest_title, matching the
                // fixed-size embedded editor.
                return width != nullptr && height != nullptr && from (p).getGuiSize (*width, *height);
            },
            [] (const clap_plugin_t*) { return false; },
            [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) { return hints != nullptr && from (p).getGuiResizeHints (*hints); },
            [] (const clap_plugin_t*, uint32_t*, uint32_t*) { return false; },
            [] (const clap_plugin_t* p, uint32_t width, uint32_t height) { return from (p).setGuiSize (width, height); },
            [] (const clap_plugin_t* p, const clap_window_t* window) { return window != nullptr && from (p).setGuiParent (*window); },
            [] (const clap_plugin_t*, const clap_window_t*) { return false; },
            [] (const clap_plugin_t*, const char*) {},
            [] (const clap_plugin_t* p) { return from (p).showGui (true); },
            [] (const clap_plugin_t* p) { return from (p).showGui (false); },
        };

        static const clap_plugin_timer_support_t timerSupport {
            [] (const clap_plugin_t* p, clap_id timerId) { from (p).onTimer (timerId); },
        };

        static const clap_plugin_posix_fd_support_t posixFdSupport {
            [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags) { from (p).onFd (fd, flags); },
        };

        // A null id matches no extension.
        if (id == nullptr)
            return nullptr;

        const auto is = [id] (const char* name) { return std::strcmp (id, name) == 0; };

        // Ids not listed here get nullptr, telling the host the extension is absent.
        if (is (CLAP_EXT_PARAMS))               return &params;
        if (is (CLAP_EXT_AUDIO_PORTS))          return &audioPorts;
        if (is (CLAP_EXT_AUDIO_PORTS_CONFIG))   return &audioPortsConfig;
        if (is (CLAP_EXT_STATE))                return &state;
        if (is (CLAP_EXT_LATENCY))              return &latency;
        if (is (CLAP_EXT_TAIL))                 return &tail;
        if (is (CLAP_EXT_GUI))                  return &gui;
        if (is (CLAP_EXT_TIMER_SUPPORT))        return &timerSupport;
        if (is (CLAP_EXT_POSIX_FD_SUPPORT))     return &posixFdSupport;

        return nullptr;
    }
}
