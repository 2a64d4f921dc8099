/*
 * Renders the analog stage in double precision: each sample is soft-clipped by saturate, then the
 * signal passes through a second-order low-pass, a causal windowed-sinc fractional-delay FIR, a
 * first-order high-pass and a fixed gain. The constructor gets the FIR's delay by subtracting both
 * IIR filters' group delay at 1 kHz from latencySamples, so the whole chain delays by
 * latencySamples at that frequency. Both filters are bilinear designs at a fixed 48 kHz. render
 * starts every filter from zero state, so repeated calls on the same input give the same output.
 */
#include "tests/nam/AnalogTarget.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace namtest
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr double sampleRate = 48000.0;
        constexpr int halfTaps = 16;
        constexpr double kaiserHalfWidth = 17.0;
        constexpr double kaiserBeta = 8.0;
        constexpr double latencyReferenceHz = 1000.0;

        struct Coefficients
        {
            std::vector<double> b, a;
        };

        // First-order bilinear high-pass with k = tan(pi fc / fs): b = b0 (1, -1) puts a zero at
        // DC, and the Nyquist gain is 2 b0 / (1 - a1) = 1. Example: fc = 7 Hz gives k ≈ 4.58e-4,
        // b0 ≈ 0.99954 and a1 ≈ -0.99908.
        Coefficients highpass (double fc)
        {
            const double k = std::tan (pi * fc / sampleRate);
            const double b0 = 1.0 / (1.0 + k);
            return { { b0, -b0 }, { 1.0, (k - 1.0) / (k + 1.0) } };
        }

        // Butterworth biquad (Q = 1/sqrt 2) from the bilinear transform. Its DC gain is B(1)/A(1)
        // = 4 k² norm / (4 k² norm) = 1, so the pass band keeps its level.
        Coefficients lowpass (double fc)
        {
            const double k = std::tan (pi * fc / sampleRate);
            const double q = 1.0 / std::sqrt (2.0);
            const double norm = 1.0 / (1.0 + k / q + k * k);
            const double b0 = k * k * norm;
            return { { b0, 2.0 * b0, b0 }, { 1.0, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm } };
        }

        // Group delay in samples of B(z)/A(z) at f: Re(sum k c_k z^-k / sum c_k z^-k) of B minus that of A.
        double groupDelay (const Coefficients& c, double f)
        {
            const auto part = [f] (const std::vector<double>& v)
            {
                std::complex<double> num, den;
                for (size_t k = 0; k < v.size(); ++k)
                {
                    const auto zk = std::polar (1.0, -2.0 * pi * f / sampleRate * static_cast<double> (k));
                    num += static_cast<double> (k) * v[k] * zk;
                    den += v[k] * zk;
                }
                return (num / den).real();
            };
            // The group delay of B/A is B's delay minus A's. The denominator's leading 1
            // contributes k = 0 and so nothing to the numerator sum.
            return part (c.b) - part (c.a);
        }

        // A first-order or biquad section, direct form II transposed, from rest.
        void filterInPlace (const Coefficients& c, std::vector<double>& x)
        {
            // Zero-padding both to three entries lets a first-order section run through the same
            // biquad loop with its third terms zero. The inputs must hold at most three
            // coefficients each, and a[0] is never read, so denominators must already be
            // normalised to a leading 1, as both designs are.
            std::vector<double> b (3, 0.0), a (3, 0.0);
            std::copy (c.b.begin(), c.b.end(), b.begin());
            std::copy (c.a.begin(), c.a.end(), a.begin());
            double z1 = 0.0, z2 = 0.0;
            for (double& v : x)
            {
                const double in = v;
                const double out = b[0] * in + z1;
                z1 = b[1] * in - a[1] * out + z2;
                z2 = b[2] * in - a[2] * out;
                v = out;
            }
        }

        double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

        // The same power series as the training tool, so both windows agree to rounding.
        double besselI0 (double x)
        {
            // Sums ((x/2)^k / k!)², getting each term from the previous one by multiplying by (x /
            // 2k)². It stops once a term falls below 1e-17 of the total. For x = 0 the first term
            // is already 0, so it returns 1.
            double total = 1.0, term = 1.0;
            for (int k = 1;; ++k)
            {
                const double r = x / (2.0 * k);
                term *= r * r;
                total += term;
                if (term < 1e-17 * total)
                    return total;
            }
        }

        std::vector<double> fractionalDelayTaps (double delay)
        {
            // Taps run over the 32 samples n in [floor(delay) - 15, floor(delay) + 16], and h is
            // indexed by absolute sample n with zeros before the first tap. Example: delay 20.3
            // gives first = 5 and a 37-tap vector. A delay below 15 would need a tap at negative
            // n, so it throws.
            const int first = static_cast<int> (std::floor (delay)) - (halfTaps - 1);
            if (first < 0)
                throw std::invalid_argument ("delay too short for a causal filter");
            std::vector<double> h (static_cast<size_t> (first + 2 * halfTaps), 0.0);
            double sum = 0.0;
            for (int n = first; n < first + 2 * halfTaps; ++n)
            {
                const double t = n - delay;
                // Here |t| stays at most 16, inside the window's half-width of 17, so r² < 1 and
                // every tap gets a positive window weight.
                const double r = t / kaiserHalfWidth;
                const double w = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (kaiserBeta);
                // t is exactly zero only when delay is a whole number; that case takes the sinc's
                // limit value of 1.
                const double s = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
                h[static_cast<size_t> (n)] = s * w;
            }
            // Dividing by the tap sum gives the FIR unity DC gain, so the delay stage does not
            // shift the stage's level.
            for (double v : h)
                sum += v;
            for (double& v : h)
                v /= sum;
            return h;
        }
    } // namespace

    AnalogTarget::Stage AnalogTarget::bufferedBypass()
    {
        // Fields in Stage order: high-pass Hz, positive knee and shoulder, negative knee and
        // shoulder, low-pass Hz, latency in samples, gain in dB. The knees are given in dB, so for
        // example -4 dB becomes a knee at about 0.631.
        return { 7.0, dbToGain (-4.0), 0.35, dbToGain (-5.0), 0.40, 19000.0, 21.4, 0.6 };
    }

    AnalogTarget::Stage AnalogTarget::dryOut()
    {
        return { 5.0, dbToGain (-3.0), 0.28, dbToGain (-4.5), 0.38, 17000.0, 17.1, 0.7 };
    }

    AnalogTarget::Stage AnalogTarget::forModel (const std::string& name)
    {
        if (name == "BufferedBypass")
            return bufferedBypass();
        if (name == "DryOut")
            return dryOut();
        throw std::invalid_argument ("no analog stage named " + name);
    }

    // delay must be computed before taps uses it. The initialisers run in the order the members
    // are declared (stage, delay, taps), which gives exactly that.
    AnalogTarget::AnalogTarget (const Stage& s)
        : stage (s),
          delay (s.latencySamples - groupDelay (lowpass (s.lowpassHz), latencyReferenceHz)
                 - groupDelay (highpass (s.highpassHz), latencyReferenceHz)),
          taps (fractionalDelayTaps (delay))
    {
    }

    // Linear between the two knees; beyond a knee a tanh shoulder joins with slope 1, so the curve
    // stays continuous and smooth. The output never passes knee + shoulder. Example with
    // bufferedBypass: an input of 1.0 gives 0.631 + 0.35 tanh(1.054) ≈ 0.905, below the ceiling of
    // about 0.981.
    double AnalogTarget::saturate (double x) const
    {
        if (x > stage.kneePositive)
            return stage.kneePositive + stage.shoulderPositive * std::tanh ((x - stage.kneePositive) / stage.shoulderPositive);
        if (x < -stage.kneeNegative)
            return -stage.kneeNegative + stage.shoulderNegative * std::tanh ((x + stage.kneeNegative) / stage.shoulderNegative);
        return x;
    }

    std::vector<double> AnalogTarget::render (const std::vector<double>& x) const
    {
        std::vector<double> y (x.size());
        // Saturation comes first so the filters shape the clipped signal, matching the stage's
        // order.
        std::transform (x.begin(), x.end(), y.begin(), [this] (double v) { return saturate (v); });
        filterInPlace (lowpass (stage.lowpassHz), y);

        std::vector<double> out (y.size(), 0.0);
        for (size_t i = 0; i < y.size(); ++i)
        {
            double acc = 0.0;
            // Direct convolution with samples before the input taken as zero (t <= i). The output
            // keeps the input's length, so the delayed tail past the end is dropped.
            for (size_t t = 0; t < taps.size() && t <= i; ++t)
                acc += taps[t] * y[i - t];
            out[i] = acc;
        }

        filterInPlace (highpass (stage.highpassHz), out);
        const double gain = dbToGain (stage.gainDb);
        for (double& v : out)
            v *= gain;
        return out;
    }
} // namespace namtest
