// Speed of the WaveNet runtime on the embedded model's exact configuration (random weights of a
// plausible size). x_real_time = samples per second / 48000: how many instances one core could
// run live. Arguments: block size; kernels 0 = automatic (AVX-512 where present), 1 = AVX2 + FMA,
// 2 = portable fallback (SSE2).

#include "nam/get_dsp.h"
#include "nam/wavenet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    // The embedded description's "config" as the model bank patches it.
    constexpr const char* embeddedConfig = R"({
        "layers": [{
            "input_size": 1, "condition_size": 1, "channels": 8, "bottleneck": 8,
            "kernel_sizes": [6,6,6,6,6,6,6,6,6,6,6,6,6,6,15,15,6,6,6,6,6,6,6],
            "dilations": [1,3,7,17,41,101,239,1,3,7,17,41,101,239,1,13,1,3,7,17,41,101,239],
            "activation": "LeakyReLU", "gated": false,
            "layer1x1": {"active": true, "groups": 1},
            "head": {"out_channels": 1, "kernel_size": 16, "bias": true}
        }],
        "head": null, "head_scale": 0.01
    })";

    std::unique_ptr<nam::DSP> makeModel (int blockSize, int kernelChoice)
    {
        namespace kernels = nam::wavenet::kernels;
        kernels::setChoice (kernelChoice == 1 ? kernels::Choice::avx2 : kernelChoice == 2 ? kernels::Choice::portable : kernels::Choice::automatic);

        nam::dspData data;
        data.version = "0.5.4";
        data.architecture = "WaveNet";
        data.config = nlohmann::json::parse (embeddedConfig);
        data.metadata = nullptr;
        data.expected_sample_rate = -1.0;

        std::mt19937 rng (1234);
        data.weights.resize (12146);
        for (auto& w : data.weights)
            w = (float) (0.1 * ((double) rng() / 2147483648.0 - 1.0));

        auto model = nam::get_dsp (data);
        kernels::setChoice (kernels::Choice::automatic);
        model->Reset (48000.0, blockSize);
        return model;
    }

    void BM_WaveNetProcess (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        auto model = makeModel (blockSize, (int) state.range (1));
        state.SetLabel (static_cast<nam::wavenet::WaveNet&> (*model).kernelName());

        // One second of a guitar-like test tone, cycled through; generated outside the timing.
        std::vector<double> tone (48000);
        for (std::size_t n = 0; n < tone.size(); ++n)
            tone[n] = 0.5 * std::sin (0.0575 * (double) n) * std::exp (-3.0 * (double) n / 48000.0);

        std::vector<double> buffer ((std::size_t) blockSize);
        std::size_t position = 0;
        for (auto _ : state)
        {
            for (auto& s : buffer)
            {
                s = tone[position];
                position = position + 1 == tone.size() ? 0 : position + 1;
            }
            double* p = buffer.data();
            model->process (&p, &p, blockSize);
            benchmark::DoNotOptimize (buffer.data());
            benchmark::ClobberMemory();
        }

        const auto samples = (int64_t) state.iterations() * blockSize;
        state.SetItemsProcessed (samples);
        state.counters["x_real_time"] = benchmark::Counter ((double) samples / 48000.0, benchmark::Counter::kIsRate);
    }
} // namespace

BENCHMARK (BM_WaveNetProcess)->ArgNames ({ "block", "kernels" })->ArgsProduct ({ { 64, 512 }, { 0, 1, 2 } })->Unit (benchmark::kMicrosecond);
