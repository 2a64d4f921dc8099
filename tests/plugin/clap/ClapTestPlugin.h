#pragma once

#include <clap/clap.h>

#include "ClapInputEventList.h"
#include "ClapOutputEventList.h"
#include "ClapTestHost.h"
#include "ClapTestModule.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vevodovaru::test
{
    // One plug-in instance made through the module's factory and initialised, with the calls a
    // host makes wrapped for the tests. The destructor leaves it as hosts do: processing stopped,
    // deactivated, destroyed.
    class ClapTestPlugin
    {
    public:
        using Channels = std::vector<std::vector<float>>;

        ClapTestPlugin (const ClapTestModule& module, ClapTestHost& host);
        ~ClapTestPlugin();

        ClapTestPlugin (const ClapTestPlugin&) = delete;
        ClapTestPlugin& operator= (const ClapTestPlugin&) = delete;

        bool isValid() const noexcept  { return plugin != nullptr && initialised; }
        const clap_plugin_t* get() const noexcept  { return plugin; }

        template <typename Extension>
        const Extension* extension (const char* id) const
        {
            return plugin != nullptr ? static_cast<const Extension*> (plugin->get_extension (plugin, id)) : nullptr;
        }

        const clap_plugin_params_t* params = nullptr;
        const clap_plugin_audio_ports_t* audioPorts = nullptr;
        const clap_plugin_audio_ports_config_t* audioPortsConfig = nullptr;
        const clap_plugin_state_t* state = nullptr;
        const clap_plugin_latency_t* latency = nullptr;
        const clap_plugin_tail_t* tail = nullptr;
        const clap_plugin_gui_t* gui = nullptr;

        bool activate (double sampleRate, uint32_t maxFrames);
        void deactivate();
        bool startProcessing();
        void stopProcessing();

        // One block; output gets the input's shape. With inPlace the host hands the same buffers
        // as input and output.
        clap_process_status process (const Channels& input, Channels& output,
                                     const ClapInputEventList* in = nullptr, ClapOutputEventList* out = nullptr,
                                     bool inPlace = false);

        void flush (const ClapInputEventList* in, ClapOutputEventList* out);

        std::vector<uint8_t> saveState (std::size_t chunkSize = SIZE_MAX);
        bool loadState (const std::vector<uint8_t>& data, std::size_t chunkSize = SIZE_MAX);

        double value (clap_id id) const;
        std::string text (clap_id id, double value) const;

        void destroy();

        // A careless host's teardown: destroy while still active and processing.
        void destroyWithoutDeactivating();

        bool active = false;
        bool processing = false;

    private:
        ClapTestHost& host;
        const clap_plugin_t* plugin = nullptr;
        bool initialised = false;
    };

    // The CLAP parameter id hosts see for a parameter ID: h = 31 h + code point over 32 bits.
    clap_id clapIdFor (const std::string& parameterId);

    // A test signal: a sine of the given frequency, amplitude 0.25, per channel phase offsets.
    ClapTestPlugin::Channels makeSine (int channels, int frames, double sampleRate, double frequency, int64_t startFrame = 0);
}
