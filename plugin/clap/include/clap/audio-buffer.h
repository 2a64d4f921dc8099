#pragma once

#include "private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

// One audio port's channels for one block. Either data32 or data64 is set, as the port's flags
// and the host's choice decide.
typedef struct clap_audio_buffer {
   float **data32;
   double **data64;
   uint32_t channel_count;
   uint32_t latency; // latency from/to the audio interface
   uint64_t constant_mask; // bit n set: channel n holds the same value in every frame
} clap_audio_buffer_t;

#ifdef __cplusplus
}
#endif
