#pragma once

#include <string>
#include <vector>

namespace namtest
{
    // The analog stage each embedded tone model was trained to imitate, at 48 kHz, in double
    // precision: asymmetric soft saturation, treble low-pass, fractional delay, output coupling
    // high-pass and pass-band gain. It mirrors tools/analog_target.py (the training target)
    // formula by formula, so the fidelity test compares a model with what it was trained on.
    class AnalogTarget
    {
    public:
        struct Stage
        {
            double highpassHz;
            double kneePositive, shoulderPositive; // linear up to the knee, then a tanh shoulder
            double kneeNegative, shoulderNegative;
            double lowpassHz;
            double latencySamples; // the whole stage's group delay at 1 kHz
            double gainDb;
        };

        static Stage bufferedBypass();
        static Stage dryOut();

        // The stage for "BufferedBypass" or "DryOut"; throws std::invalid_argument otherwise.
        static Stage forModel (const std::string& name);

        explicit AnalogTarget (const Stage& stage);

        // The stage's output for x, starting from rest (all filter states zero).
        std::vector<double> render (const std::vector<double>& x) const;

        double saturate (double x) const;

        // The fractional delay that, with the two IIR filters' group delay at 1 kHz, makes up
        // latencySamples.
        double delaySamples() const { return delay; }

        // The causal fractional-delay FIR (unity DC gain).
        const std::vector<double>& delayTaps() const { return taps; }

    private:
        Stage stage;
        double delay;
        std::vector<double> taps;
    };
} // namespace namtest
