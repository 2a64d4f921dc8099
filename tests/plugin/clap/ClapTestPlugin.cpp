/*
 * Drives one plug-in instance the way a host does: the constructor creates and initialises the
 * factory's first plug-in and fetches its extensions, and the wrappers keep active and processing
 * in step with the calls that succeeded, so destroy undoes only what was done. Around the calls
 * made from particular contexts, the host's activating or processing flag is true only while the
 * call runs. Blocks, flushes and state transfers go through the in-memory streams and event lists,
 * with empty lists substituted when the caller gives none.
 */
#include "ClapTestPlugin.h"
#include "ClapTestInputStream.h"
#include "ClapTestOutputStream.h"

#include <cmath>

namespace vevodovaru::test
{
    clap_id clapIdFor (const std::string& parameterId)
    {
        // A 31-based polynomial hash over the bytes taken as unsigned, wrapping modulo 2^32: "ab"
        // gives 31 * 97 + 98 = 3105.
        uint32_t hash = 0;

        for (unsigned char c : parameterId)
            hash = 31u * hash + c;

        return hash;
    }

    ClapTestPlugin::Channels makeSine (int channels, int frames, double sampleRate, double frequency, int64_t startFrame)
    {
        ClapTestPlugin::Channels result ((size_t) channels, std::vector<float> ((size_t) frames));

        // Sample i of channel c is 0.25 sin(2 pi f (startFrame + i) / sampleRate + 0.7 c); passing
        // the frames already produced as startFrame continues the wave across blocks without a
        // jump.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                result[(size_t) c][(size_t) i] = (float) (0.25 * std::sin (2.0 * M_PI * frequency * (double) (startFrame + i) / sampleRate + 0.7 * c));

        return result;
    }

    ClapTestPlugin::ClapTestPlugin (const ClapTestModule& module, ClapTestHost& hostIn) : host (hostIn)
    {
        auto* factory = module.getFactory();

        // With no factory or no plug-in, plugin stays null and isValid is false; only the first
        // descriptor is ever used.
        if (factory == nullptr || factory->get_plugin_count (factory) == 0)
            return;

        const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
        plugin = factory->create_plugin (factory, host.get(), descriptor->id);

        if (plugin == nullptr)
            return;

        host.setPlugin (plugin);
        initialised = plugin->init (plugin);

        params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        audioPorts = extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
        audioPortsConfig = extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
        state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
        latency = extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
        tail = extension<clap_plugin_tail_t> (CLAP_EXT_TAIL);
        gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    }

    ClapTestPlugin::~ClapTestPlugin()
    {
        destroy();
    }

    void ClapTestPlugin::destroy()
    {
        if (plugin == nullptr)
            return;

        // Stop, deactivate, destroy is the order a host tears down in; each wrapper returns at
        // once when its flag says there is nothing to undo.
        stopProcessing();
        deactivate();
        plugin->destroy (plugin);
        host.setPlugin (nullptr);
        plugin = nullptr;
    }

    void ClapTestPlugin::destroyWithoutDeactivating()
    {
        if (plugin == nullptr)
            return;

        plugin->destroy (plugin);
        host.setPlugin (nullptr);
        plugin = nullptr;
        processing = active = false;
    }

    bool ClapTestPlugin::activate (double sampleRate, uint32_t maxFrames)
    {
        host.activating = true;
        // The 1 is the minimum frame count per block; active takes the plug-in's answer, so a
        // refused activation leaves deactivate nothing to do.
        active = plugin->activate (plugin, sampleRate, 1, maxFrames);
        host.activating = false;
        return active;
    }

    void ClapTestPlugin::deactivate()
    {
        if (! active)
            return;

        plugin->deactivate (plugin);
        active = false;
    }

    bool ClapTestPlugin::startProcessing()
    {
        host.processing = true;
        processing = plugin->start_processing (plugin);
        host.processing = false;
        return processing;
    }

    void ClapTestPlugin::stopProcessing()
    {
        if (! processing)
            return;

        host.processing = true;
        plugin->stop_processing (plugin);
        host.processing = false;
        processing = false;
    }

    clap_process_status ClapTestPlugin::process (const Channels& input, Channels& output,
                                                 const ClapInputEventList* in, ClapOutputEventList* out, bool inPlace)
    {
        const auto channels = (uint32_t) input.size();
        // The frame count comes from the first channel, so every channel is expected to be that
        // long; no channels means a zero-frame block.
        const auto frames = channels > 0 ? (uint32_t) input[0].size() : 0u;

        // Output starts as a copy of input, so channels the plug-in leaves untouched read back as
        // the input; inputCopy keeps input and output in separate memory unless inPlace is set.
        output = input;
        Channels inputCopy = input;

        std::vector<float*> inputPointers, outputPointers;

        for (uint32_t c = 0; c < channels; ++c)
        {
            outputPointers.push_back (output[c].data());
            inputPointers.push_back (inPlace ? output[c].data() : inputCopy[c].data());
        }

        clap_audio_buffer_t inputBuffer {};
        inputBuffer.data32 = inputPointers.data();
        inputBuffer.channel_count = channels;

        clap_audio_buffer_t outputBuffer {};
        outputBuffer.data32 = outputPointers.data();
        outputBuffer.channel_count = channels;

        ClapInputEventList noEvents;
        ClapOutputEventList ignored;

        clap_process_t block {};
        // -1 tells the plug-in that no steady time is available.
        block.steady_time = -1;
        block.frames_count = frames;
        block.audio_inputs = &inputBuffer;
        block.audio_outputs = &outputBuffer;
        block.audio_inputs_count = 1;
        block.audio_outputs_count = 1;
        // Null event lists are replaced by empty locals, which live until the call returns.
        block.in_events = (in != nullptr ? in : &noEvents)->get();
        block.out_events = (out != nullptr ? out : &ignored)->get();

        host.processing = true;
        const auto status = plugin->process (plugin, &block);
        host.processing = false;
        return status;
    }

    void ClapTestPlugin::flush (const ClapInputEventList* in, ClapOutputEventList* out)
    {
        ClapInputEventList noEvents;
        ClapOutputEventList ignored;
        params->flush (plugin, (in != nullptr ? in : &noEvents)->get(), (out != nullptr ? out : &ignored)->get());
    }

    std::vector<uint8_t> ClapTestPlugin::saveState (std::size_t chunkSize)
    {
        ClapTestOutputStream stream (chunkSize);

        // A failed save returns an empty vector, the same as a save that wrote nothing.
        if (! state->save (plugin, stream.get()))
            return {};

        return stream.data;
    }

    bool ClapTestPlugin::loadState (const std::vector<uint8_t>& data, std::size_t chunkSize)
    {
        // The stream holds its own copy of data and reports 0 at the end, never an error.
        ClapTestInputStream stream (data, chunkSize);
        return state->load (plugin, stream.get());
    }

    double ClapTestPlugin::value (clap_id id) const
    {
        double result = -1.0;
        return params->get_value (plugin, id, &result) ? result : -1.0;
    }

    std::string ClapTestPlugin::text (clap_id id, double valueToShow) const
    {
        char buffer[CLAP_NAME_SIZE] = {};
        return params->value_to_text (plugin, id, valueToShow, buffer, sizeof (buffer)) ? std::string (buffer) : std::string ("<none>");
    }
}
