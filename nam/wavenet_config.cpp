/*
 * Parses a WaveNet configuration from JSON and throws std::invalid_argument for anything this
 * runtime cannot compute exactly. It accepts one mono layer array with WaveNetConfig::channels
 * channels, non-gated LeakyReLU layers, no active head1x1 and a single-output head. parse checks
 * the top level, and parseLayerArray checks the array and appends one layer per dilation.
 * parseHead reads either the newer "head" object or the older head_size fields. The resulting
 * config also yields the exact weight count the file's array must have and the number of silent
 * samples prewarm needs.
 */
#include "nam/wavenet_config.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace nam
{
    namespace wavenet
    {
        namespace
        {
            // Bounds that keep the history buffers and the weight count far from overflow; real
            // models are orders of magnitude smaller.
            constexpr int maxLayers = 256;
            constexpr int maxKernelSize = 256;
            constexpr int maxDilation = 1 << 16;
            constexpr long long maxTotalLookback = 1 << 22;

            // [[noreturn]] lets value-returning callers end in refuse with no return after it.
            [[noreturn]] void refuse (const std::string& why)
            {
                throw std::invalid_argument ("WaveNet configuration not supported: " + why);
            }

            // Looks the key up without inserting; a missing key refuses with the place named, as
            // in: layer array has no "dilations".
            const nlohmann::json& member (const nlohmann::json& object, const char* key, const char* where)
            {
                const auto found = object.find (key);
                if (found == object.end())
                    refuse (std::string (where) + " has no \"" + key + "\"");
                return *found;
            }

            int integerIn (const nlohmann::json& value, const char* what, int lowest, int highest)
            {
                // Floats such as 1.0 are refused even when whole; signed and unsigned integers
                // pass.
                if (! value.is_number_integer())
                    refuse (std::string (what) + " must be an integer");
                const auto v = value.get<long long>();
                // The check is made on the long long value, so nothing outside int range reaches
                // the cast: head out_channels = 2 fails as outside 1..1.
                if (v < lowest || v > highest)
                    refuse (std::string (what) + " = " + std::to_string (v) + " is outside "
                            + std::to_string (lowest) + ".." + std::to_string (highest));
                return static_cast<int> (v);
            }

            std::vector<int> integerList (const nlohmann::json& value, const char* what, int lowest, int highest)
            {
                // An empty array, or one longer than maxLayers, is refused before any entry is
                // read; each entry then gets the same range check.
                if (! value.is_array() || value.empty() || value.size() > (std::size_t) maxLayers)
                    refuse (std::string (what) + " must be an array of 1.." + std::to_string (maxLayers) + " integers");
                std::vector<int> result;
                for (const auto& entry : value)
                    result.push_back (integerIn (entry, what, lowest, highest));
                return result;
            }

            // One activation entry: "LeakyReLU" or {"type": "LeakyReLU", "negative_slope": s}.
            float leakySlope (const nlohmann::json& entry)
            {
                constexpr float defaultSlope = 0.01f;
                if (entry.is_string())
                {
                    if (entry.get<std::string>() != "LeakyReLU")
                        refuse ("activation \"" + entry.get<std::string>() + "\"");
                    return defaultSlope;
                }
                if (! entry.is_object())
                    refuse ("activation must be a name, an object or an array of them");

                const auto& type = member (entry, "type", "activation");
                if (! type.is_string() || type.get<std::string>() != "LeakyReLU")
                    refuse ("activation type " + type.dump());

                const auto slope = entry.find ("negative_slope");
                if (slope == entry.end() || slope->is_null())
                    return defaultSlope;
                // NaN and infinities are refused; the slope is narrowed from double to float.
                if (! slope->is_number() || ! std::isfinite (slope->get<double>()))
                    refuse ("negative_slope must be a finite number");
                return slope->get<float>();
            }

            bool flag (const nlohmann::json& object, const char* key, bool fallback)
            {
                const auto found = object.find (key);
                // Absent or null gives the fallback. Anything else that is not a boolean refuses,
                // so 0 or "true" is not accepted.
                if (found == object.end() || found->is_null())
                    return fallback;
                if (! found->is_boolean())
                    refuse (std::string ("\"") + key + "\" must be true or false");
                return found->get<bool>();
            }

            void parseHead (const nlohmann::json& layerArray, WaveNetConfig& out)
            {
                const auto head = layerArray.find ("head");
                // A null "head" counts as absent and falls through to the older fields.
                if (head != layerArray.end() && ! head->is_null())
                {
                    if (! head->is_object())
                        refuse ("the layer array's head must be an object");
                    // Only a single head output is accepted; the value is checked and then
                    // dropped.
                    integerIn (member (*head, "out_channels", "head"), "head out_channels", 1, 1);
                    out.headKernelSize = integerIn (member (*head, "kernel_size", "head"), "head kernel_size", 1, maxKernelSize);
                    const auto& bias = member (*head, "bias", "head");
                    if (! bias.is_boolean())
                        refuse ("head bias must be true or false");
                    out.headBias = bias.get<bool>();
                    return;
                }

                // Older files: a 1x1 head given by "head_size" and "head_bias".
                integerIn (member (layerArray, "head_size", "layer array"), "head_size", 1, 1);
                const auto& bias = member (layerArray, "head_bias", "layer array");
                if (! bias.is_boolean())
                    refuse ("head_bias must be true or false");
                out.headKernelSize = 1;
                out.headBias = bias.get<bool>();
            }

            void parseLayerArray (const nlohmann::json& layerArray, WaveNetConfig& out)
            {
                if (! layerArray.is_object())
                    refuse ("a layer array must be an object");

                // One input and one condition channel: the model is mono.
                integerIn (member (layerArray, "input_size", "layer array"), "input_size", 1, 1);
                integerIn (member (layerArray, "condition_size", "layer array"), "condition_size", 1, 1);
                const int channels = integerIn (member (layerArray, "channels", "layer array"), "channels",
                                                WaveNetConfig::channels, WaveNetConfig::channels);

                const auto bottleneck = layerArray.find ("bottleneck");
                if (bottleneck != layerArray.end())
                    integerIn (*bottleneck, "bottleneck (must equal channels)", channels, channels);

                const auto dilations = integerList (member (layerArray, "dilations", "layer array"), "dilations", 1, maxDilation);

                std::vector<int> kernelSizes;
                // Per-layer kernel_sizes win. A single kernel_size is read, and required, only
                // when kernel_sizes is absent, and it is then repeated for every layer.
                if (layerArray.contains ("kernel_sizes"))
                    kernelSizes = integerList (layerArray["kernel_sizes"], "kernel_sizes", 1, maxKernelSize);
                else
                    kernelSizes.assign (dilations.size(),
                                        integerIn (member (layerArray, "kernel_size", "layer array"), "kernel_size", 1, maxKernelSize));
                // This can fail only for the per-layer form.
                if (kernelSizes.size() != dilations.size())
                    refuse ("kernel_sizes and dilations differ in length");

                const auto& activation = member (layerArray, "activation", "layer array");
                std::vector<float> slopes;
                // An array gives one slope per layer; a single entry is parsed once and its slope
                // used for every layer.
                if (activation.is_array())
                {
                    if (activation.size() != dilations.size())
                        refuse ("the activation array must have one entry per layer");
                    for (const auto& entry : activation)
                        slopes.push_back (leakySlope (entry));
                }
                else
                {
                    slopes.assign (dilations.size(), leakySlope (activation));
                }

                // gated must be present and false. member refuses a missing key before the
                // indexing on the right is reached, and short-circuit evaluation skips that
                // indexing for a non-boolean.
                if (! member (layerArray, "gated", "layer array").is_boolean() || layerArray["gated"].get<bool>())
                    refuse ("gated layers");
                const auto gatingMode = layerArray.find ("gating_mode");
                // gating_mode is accepted when it is absent, null or "none".
                if (gatingMode != layerArray.end() && ! gatingMode->is_null()
                    && ! (gatingMode->is_string() && gatingMode->get<std::string>() == "none"))
                    refuse ("gating_mode " + gatingMode->dump());

                const auto layer1x1 = layerArray.find ("layer1x1");
                if (layer1x1 != layerArray.end())
                {
                    // Because flag defaults to false, a layer1x1 without "active" is refused;
                    // groups, when given, must be 1.
                    if (! layer1x1->is_object() || ! flag (*layer1x1, "active", false))
                        refuse ("layer1x1 must be an active 1x1");
                    const auto groups = layer1x1->find ("groups");
                    if (groups != layer1x1->end())
                        integerIn (*groups, "layer1x1 groups", 1, 1);
                }

                const auto head1x1 = layerArray.find ("head1x1");
                // A head1x1 that is not an object, or is not active, is ignored.
                if (head1x1 != layerArray.end() && head1x1->is_object() && flag (*head1x1, "active", false))
                    refuse ("an active head1x1");

                parseHead (layerArray, out);

                // The head's lookback plus every layer's, in long long, is compared with
                // maxTotalLookback.
                long long lookback = out.headKernelSize - 1;
                for (std::size_t l = 0; l < dilations.size(); ++l)
                {
                    // Layers are appended in file order, the order that pack and the histories
                    // use.
                    out.layers.push_back ({ kernelSizes[l], dilations[l], slopes[l] });
                    lookback += out.layers.back().lookback();
                }
                if (lookback > maxTotalLookback)
                    refuse ("receptive field too long");
            }
        } // namespace

        WaveNetConfig WaveNetConfig::parse (const nlohmann::json& config)
        {
            if (! config.is_object())
                refuse ("the configuration must be an object");

            const auto& layerArrays = member (config, "layers", "configuration");
            if (! layerArrays.is_array() || layerArrays.size() != 1)
                refuse ("exactly one layer array is supported");

            const auto head = config.find ("head");
            if (head != config.end() && ! head->is_null())
                refuse ("a top-level head");

            // The head scale is read from the end of the weight array; the value in the
            // configuration must be there but is not used.
            if (! member (config, "head_scale", "configuration").is_number())
                refuse ("head_scale must be a number");

            // Every field comes from parseLayerArray; parse itself only checks the top level.
            WaveNetConfig result;
            parseLayerArray (layerArrays[0], result);
            return result;
        }

        // With c channels and kernel size k, a layer has c²k tap weights, c conv biases, c mix-in
        // weights, c² 1x1 weights and c 1x1 biases, the order pack reads them in; k = 3 gives 4c²
        // + 3c.
        std::size_t WaveNetConfig::layerWeightCount (int kernelSize)
        {
            const auto c = (std::size_t) channels;
            // dilated conv weights and bias, condition mix-in, 1x1 weights and bias
            return c * c * (std::size_t) kernelSize + c + c + c * c + c;
        }

        std::size_t WaveNetConfig::weightCount() const
        {
            // The parts are counted in pack's reading order: rechannel, layers, head taps, the
            // optional head bias, then the scale. The weight array must match this count exactly.
            std::size_t count = channels; // rechannel 1 -> channels, no bias
            for (const auto& layer : layers)
                count += layerWeightCount (layer.kernelSize);
            count += (std::size_t) channels * (std::size_t) headKernelSize + (headBias ? 1u : 0u);
            return count + 1; // head scale
        }

        int WaveNetConfig::prewarmSamples() const
        {
            // This is one sample plus the head's and every layer's lookback: a 1x1 head with layer
            // lookbacks 2 and 4 gives 1 + 0 + 2 + 4 = 7. parseLayerArray's bound on the lookback
            // sum keeps the total far inside int.
            int total = 1 + headKernelSize - 1;
            for (const auto& layer : layers)
                total += layer.lookback();
            return total;
        }
    } // namespace wavenet
} // namespace nam
