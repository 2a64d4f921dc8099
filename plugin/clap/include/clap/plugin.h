#pragma once

#include "private/macros.h"
#include "host.h"
#include "process.h"
#include "plugin-features.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_descriptor {
   clap_version_t clap_version;

   // id is mandatory and stable (reverse domain name); the other texts may be null or empty.
   const char *id;
   const char *name;
   const char *vendor;
   const char *url;
   const char *manual_url;
   const char *support_url;
   const char *version;
   const char *description;

   // Null-terminated list of feature keywords (see plugin-features.h).
   const char *const *features;
} clap_plugin_descriptor_t;

typedef struct clap_plugin {
   const clap_plugin_descriptor_t *desc;

   void *plugin_data; // reserved for the plug-in

   // [main-thread]; host extensions may be queried from here on.
   bool(CLAP_ABI *init)(const struct clap_plugin *plugin);

   // [main-thread]; the plug-in must be deactivated first.
   void(CLAP_ABI *destroy)(const struct clap_plugin *plugin);

   // [main-thread & !active]; the only place where buffers may be allocated.
   bool(CLAP_ABI *activate)(const struct clap_plugin *plugin,
                            double sample_rate,
                            uint32_t min_frames_count,
                            uint32_t max_frames_count);

   // [main-thread & active]
   void(CLAP_ABI *deactivate)(const struct clap_plugin *plugin);

   // [audio-thread & active & !processing]
   bool(CLAP_ABI *start_processing)(const struct clap_plugin *plugin);

   // [audio-thread & active & processing]
   void(CLAP_ABI *stop_processing)(const struct clap_plugin *plugin);

   // [audio-thread & active]; clears buffers and histories.
   void(CLAP_ABI *reset)(const struct clap_plugin *plugin);

   // [audio-thread & active & processing]
   clap_process_status(CLAP_ABI *process)(const struct clap_plugin *plugin,
                                          const clap_process_t *process);

   // [thread-safe]; returns null for an unknown extension id.
   const void *(CLAP_ABI *get_extension)(const struct clap_plugin *plugin, const char *id);

   // [main-thread]; answers host->request_callback().
   void(CLAP_ABI *on_main_thread)(const struct clap_plugin *plugin);
} clap_plugin_t;

#ifdef __cplusplus
}
#endif
