/*
 * Turns a parsed model file into a running model. The version is checked, the architecture picks
 * the class (only WaveNet), optional training levels are copied from the metadata, and the model
 * is prewarmed before it is returned. Every refusal here throws std::invalid_argument. Because the
 * model is held in a unique_ptr until it is returned, a throw after construction frees it.
 */
#include "nam/get_dsp.h"

#include "nam/wavenet.h"

#include <cctype>
#include <stdexcept>
#include <string>

namespace nam
{
    namespace
    {
        // A level from the metadata: absent or null means none; anything but a number is an error.
        template <typename Setter>
        void readLevel (const nlohmann::json& metadata, const char* key, Setter&& set)
        {
            const auto found = metadata.find (key);
            if (found == metadata.end() || found->is_null())
                return;
            // Integers and floats both pass is_number and are read as double.
            if (! found->is_number())
                throw std::invalid_argument (std::string ("model metadata \"") + key + "\" must be a number");
            set (found->get<double>());
        }

        bool parseVersionPart (const std::string& text, std::size_t& pos, int& value)
        {
            const std::size_t start = pos;
            value = 0;
            // A seventh digit refuses the part, which keeps value at most 999999 so the packing
            // below can neither collide nor overflow.
            while (pos < text.size() && std::isdigit (static_cast<unsigned char> (text[pos])))
            {
                if (pos - start >= 6)
                    return false;
                value = value * 10 + (text[pos] - '0');
                ++pos;
            }
            // A part with no digits, as in "0..1" or a leading "+", fails.
            return pos > start;
        }
    } // namespace

    void verify_config_version (const std::string& version)
    {
        int parts[3] {};
        std::size_t pos = 0;
        for (int i = 0; i < 3; ++i)
        {
            if (! parseVersionPart (version, pos, parts[i]))
                throw std::invalid_argument ("model file version \"" + version + "\" is not of the form N.N.N");
            if (i < 2)
            {
                if (pos >= version.size() || version[pos] != '.')
                    throw std::invalid_argument ("model file version \"" + version + "\" is not of the form N.N.N");
                ++pos;
            }
        }
        if (pos != version.size())
            throw std::invalid_argument ("model file version \"" + version + "\" is not of the form N.N.N");

        // Each part is below 1,000,000, so the packed number orders versions like a tuple: "0.5.0"
        // packs to 5,000,000, the oldest, and "0.7.1" to 7,000,001, past the newest.
        const long long packedVersion = (long long) parts[0] * 1000000000000LL + (long long) parts[1] * 1000000LL + parts[2];
        const long long oldest = 5 * 1000000LL;
        const long long newest = 7 * 1000000LL;
        if (packedVersion < oldest || packedVersion > newest)
            throw std::invalid_argument ("model file version " + version + " is not supported (0.5.0 to 0.7.0)");
    }

    double get_sample_rate_from_nam_file (const nlohmann::json& file)
    {
        if (! file.is_object())
            return -1.0;
        const auto found = file.find ("sample_rate");
        if (found == file.end() || found->is_null())
            return -1.0;
        if (! found->is_number())
            throw std::invalid_argument ("model file \"sample_rate\" must be a number");
        return found->get<double>();
    }

    std::unique_ptr<DSP> get_dsp (dspData& conf)
    {
        verify_config_version (conf.version);

        // A null metadata, the default in dspData, means none; any other non-object is refused.
        if (! conf.metadata.is_null() && ! conf.metadata.is_object())
            throw std::invalid_argument ("model metadata must be an object");

        std::unique_ptr<DSP> model;
        // The constructor throws for a configuration or weight count it cannot run, before any
        // level is read.
        if (conf.architecture == "WaveNet")
            model = std::make_unique<wavenet::WaveNet> (conf.config, conf.weights, conf.expected_sample_rate);
        else
            throw std::invalid_argument ("model architecture \"" + conf.architecture + "\" is not supported");

        if (conf.metadata.is_object())
        {
            readLevel (conf.metadata, "loudness", [&] (double v) { model->SetLoudness (v); });
            readLevel (conf.metadata, "input_level_dbu", [&] (double v) { model->SetInputLevel (v); });
            readLevel (conf.metadata, "output_level_dbu", [&] (double v) { model->SetOutputLevel (v); });
        }

        // Like the library: a model from the factory is ready to run with settled histories.
        model->prewarm();
        return model;
    }
} // namespace nam
