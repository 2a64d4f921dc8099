#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace vevodovaru::test
{
    // Reproducible white noise, uniform in [-amplitude, amplitude], the same for a seed on every
    // platform's standard library (mt19937 is specified bit for bit; the distribution is not, but
    // every test compares runs of one build).
    inline std::vector<float> uniformNoise (std::size_t length, unsigned seed, float amplitude = 1.0f)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-amplitude, amplitude);
        std::vector<float> samples (length);
        for (auto& x : samples)
            x = noise (rng);
        return samples;
    }
}
