// The shipped tone models against the analog stages they were trained to imitate
// (tools/analog_target.py, mirrored by AnalogTarget): each embedded model is built exactly as the
// model bank builds it, run at 48 kHz in the bank's block size, and compared with the stage.

#include <gtest/gtest.h>

#include "engine/EmbeddedModels.h"
#include "engine/ModelBank.h"
#include "nam/get_dsp.h"
#include "tests/nam/AnalogTarget.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double pi = 3.14159265358979323846;

    struct ModelCase
    {
        const char* name;
        int slot;
        float outputLevelDbu;
        double maxEsr; // a few times what the shipped weights reach on this signal
    };

    std::unique_ptr<nam::DSP> buildEmbedded (const char* name)
    {
        const auto* record = vevodovaru::findEmbeddedModel (name);
        if (record == nullptr)
            return nullptr;
        auto model = vevodovaru::ModelBank::buildModel (*record);
        model->Reset (sampleRate, blockSize);
        return model;
    }

    std::vector<double> runInBlocks (nam::DSP& model, std::vector<double> signal)
    {
        for (size_t start = 0; start < signal.size(); start += blockSize)
        {
            const int n = static_cast<int> (std::min<size_t> (blockSize, signal.size() - start));
            double* channel = signal.data() + start;
            model.process (&channel, &channel, n);
        }
        return signal;
    }

    // A logarithmic sweep 20 Hz .. 20 kHz (faded in and out), then a plucked string.
    std::vector<double> sweepThenPluck (double sweepPeak, double pluckPeak)
    {
        const int half = static_cast<int> (sampleRate / 2);
        std::vector<double> x;
        x.reserve (2 * static_cast<size_t> (half));
        const double seconds = 0.5, k = std::log (1000.0);
        for (int i = 0; i < half; ++i)
        {
            const double t = i / sampleRate;
            const double phase = 2.0 * pi * 20.0 * seconds / k * (std::exp (t / seconds * k) - 1.0);
            const double fade = std::min (1.0, std::min (i, half - 1 - i) / (0.01 * sampleRate));
            x.push_back (sweepPeak * fade * std::sin (phase));
        }

        // Karplus-Strong at 196 Hz from a reproducible noise burst
        const int period = static_cast<int> (sampleRate / 196.0);
        std::vector<double> line (static_cast<size_t> (period));
        std::uint32_t state = 12345u;
        for (auto& v : line)
        {
            state = state * 1664525u + 1013904223u;
            v = static_cast<double> (state >> 8) / static_cast<double> (1u << 24) * 2.0 - 1.0;
        }
        std::vector<double> pluck (static_cast<size_t> (half));
        double previous = 0.0, peak = 0.0;
        for (int i = 0; i < half; ++i)
        {
            auto& slot = line[static_cast<size_t> (i % period)];
            const double v = slot;
            pluck[static_cast<size_t> (i)] = v;
            slot = 0.996 * 0.5 * (v + previous);
            previous = v;
            peak = std::max (peak, std::abs (v));
        }
        for (double v : pluck)
            x.push_back (v / peak * pluckPeak);
        return x;
    }

    double esr (const std::vector<double>& output, const std::vector<double>& target)
    {
        double error = 0.0, energy = 0.0;
        for (size_t i = 0; i < output.size(); ++i)
        {
            error += (output[i] - target[i]) * (output[i] - target[i]);
            energy += target[i] * target[i];
        }
        return error / energy;
    }

    // The delay in samples of an impulse response across the band where the stage is flat:
    // the least-squares slope of its unwrapped phase from 500 Hz to 5 kHz, in 100 Hz steps.
    // A slope over a wide band, unlike the group delay at one frequency, is not tilted by the
    // small ripples a trained response has.
    double bandDelay (const std::vector<double>& h)
    {
        std::vector<double> freqs, phases;
        double previous = 0.0, unwrapped = 0.0;
        for (double f = 500.0; f <= 5000.0; f += 100.0)
        {
            std::complex<double> sum;
            for (size_t n = 0; n < h.size(); ++n)
                sum += h[n] * std::polar (1.0, -2.0 * pi * f / sampleRate * static_cast<double> (n));
            const double phase = std::arg (sum);
            if (! phases.empty())
            {
                double step = phase - previous;
                while (step > pi)
                    step -= 2.0 * pi;
                while (step < -pi)
                    step += 2.0 * pi;
                unwrapped += step;
            }
            previous = phase;
            freqs.push_back (f);
            phases.push_back (unwrapped);
        }
        double mf = 0.0, mp = 0.0;
        for (size_t i = 0; i < freqs.size(); ++i)
        {
            mf += freqs[i];
            mp += phases[i];
        }
        mf /= static_cast<double> (freqs.size());
        mp /= static_cast<double> (freqs.size());
        double num = 0.0, den = 0.0;
        for (size_t i = 0; i < freqs.size(); ++i)
        {
            num += (freqs[i] - mf) * (phases[i] - mp);
            den += (freqs[i] - mf) * (freqs[i] - mf);
        }
        return -(num / den) * sampleRate / (2.0 * pi);
    }

    class EmbeddedModelFidelity : public ::testing::TestWithParam<ModelCase>
    {
    };
} // namespace

TEST_P (EmbeddedModelFidelity, BuildsMonoWithTheTrainingLevels)
{
    const auto& c = GetParam();
    auto model = buildEmbedded (c.name);
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->NumInputChannels(), 1);
    EXPECT_EQ (model->NumOutputChannels(), 1);
    ASSERT_TRUE (model->HasInputLevel());
    ASSERT_TRUE (model->HasOutputLevel());
    EXPECT_EQ (model->GetInputLevel(), 5.0);
    EXPECT_EQ (model->GetOutputLevel(), static_cast<double> (c.outputLevelDbu));
}

TEST_P (EmbeddedModelFidelity, FollowsTheAnalogStageAtSeveralLevels)
{
    const auto& c = GetParam();
    const namtest::AnalogTarget stage (namtest::AnalogTarget::forModel (c.name));

    // the training level (the pluck reaches into the saturation) and a quiet passage
    for (const double gainDb : { 0.0, -30.0 })
    {
        SCOPED_TRACE (gainDb);
        const double g = std::pow (10.0, gainDb / 20.0);
        const auto x = sweepThenPluck (0.5 * g, 0.7 * g);
        auto model = buildEmbedded (c.name);
        ASSERT_NE (model, nullptr);
        const auto y = runInBlocks (*model, x);
        const auto target = stage.render (x);
        EXPECT_LT (esr (y, target), c.maxEsr);
    }
}

TEST_P (EmbeddedModelFidelity, StaysSilentAfterPrewarm)
{
    // biases run through every layer, so a badly trained model would hum a DC offset at rest
    auto model = buildEmbedded (GetParam().name);
    ASSERT_NE (model, nullptr);
    const auto y = runInBlocks (*model, std::vector<double> (4096, 0.0));
    for (double v : y)
        ASSERT_LT (std::abs (v), 1e-4);
}

TEST_P (EmbeddedModelFidelity, DelayMatchesTheBanksLatency)
{
    // the processor aligns the paths by the bank's latency table, so the model must really delay
    // by that much, as the analog stage does
    const auto& c = GetParam();
    auto model = buildEmbedded (c.name);
    ASSERT_NE (model, nullptr);
    auto quiet = buildEmbedded (c.name);
    // long enough for the coupling high-pass's tail to die out, so the phase is not skewed
    std::vector<double> impulse (static_cast<size_t> (sampleRate), 0.0);
    constexpr double height = 0.1; // well below the saturation knee: the stage is linear here
    impulse[0] = height;
    const auto y = runInBlocks (*model, impulse);
    const auto rest = runInBlocks (*quiet, std::vector<double> (impulse.size(), 0.0));
    std::vector<double> h (impulse.size());
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = (y[i] - rest[i]) / height;

    const double latency = vevodovaru::ModelBank::modelLatencyAt48k[static_cast<size_t> (c.slot)];
    EXPECT_NEAR (bandDelay (h), latency, 0.05);

    const namtest::AnalogTarget stage (namtest::AnalogTarget::forModel (c.name));
    std::vector<double> probe (impulse.size(), 0.0);
    probe[0] = 1.0;
    EXPECT_NEAR (bandDelay (stage.render (probe)), latency, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Shipped, EmbeddedModelFidelity,
                          ::testing::Values (ModelCase { "BufferedBypass", 1, 4.4f, 1e-4 },
                                             ModelCase { "DryOut", 2, 4.3f, 1e-4 }),
                          [] (const auto& info) { return std::string (info.param.name); });
