#pragma once

#include "events.h"
#include "audio-buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
   // Processing failed; the output is to be discarded.
   CLAP_PROCESS_ERROR = 0,

   // Keep processing.
   CLAP_PROCESS_CONTINUE = 1,

   // Keep processing while the input is not silent.
   CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,

   // Rely on the tail extension to decide when to stop.
   CLAP_PROCESS_TAIL = 3,

   // Processing may sleep until the next event or non-silent input.
   CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process {
   // Running sample counter, or -1 when the host has none.
   int64_t steady_time;

   // Number of frames of every audio buffer of this block.
   uint32_t frames_count;

   // Transport at the first sample of the block; may be null (free running host).
   const clap_event_transport_t *transport;

   // One buffer per port, in the order of the audio-ports extension. Inputs and outputs may share
   // memory when the ports are paired for in-place processing.
   const clap_audio_buffer_t *audio_inputs;
   clap_audio_buffer_t *audio_outputs;
   uint32_t audio_inputs_count;
   uint32_t audio_outputs_count;

   // Input events of the block, sorted by time; output events go to out_events in time order.
   const clap_input_events_t *in_events;
   const clap_output_events_t *out_events;
} clap_process_t;

#ifdef __cplusplus
}
#endif
