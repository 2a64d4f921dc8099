#pragma once

#include <vector>

#include "engine/SincResampler.h"

namespace vevodovaru
{
    // One channel's way to the 48 kHz tone model and back: the two converters, the buffers
    // between the stages and a small output FIFO that evens out the converters' block-to-block
    // output counts. The model bank sizes it in prepare; nothing here allocates afterwards.
    struct ResamplerPair
    {
        SincResampler up;               // host rate to 48000 Hz
        SincResampler down;             // 48000 Hz to host rate
        std::vector<float> upBuffer;    // up's output, modelBlockSize samples
        std::vector<float> modelBuffer; // the model's output at 48000 Hz, modelBlockSize samples
        std::vector<float> downBuffer;  // down's output
        std::vector<float> fifo;        // host-rate output waiting to be handed out
        int fifoCount = 0;              // samples held at the front of fifo
    };
}
