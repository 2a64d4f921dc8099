#pragma once

#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_host {
   clap_version_t clap_version;

   void *host_data; // reserved for the host

   // Mandatory texts (name, version); vendor and url may be null.
   const char *name;
   const char *vendor;
   const char *url;
   const char *version;

   // [thread-safe]; not to be called before plugin->init().
   const void *(CLAP_ABI *get_extension)(const struct clap_host *host, const char *extension_id);

   // [thread-safe]; asks the host to deactivate and reactivate the plug-in.
   void(CLAP_ABI *request_restart)(const struct clap_host *host);

   // [thread-safe]; asks the host to activate the plug-in and start processing.
   void(CLAP_ABI *request_process)(const struct clap_host *host);

   // [thread-safe]; asks the host for a call to plugin->on_main_thread().
   void(CLAP_ABI *request_callback)(const struct clap_host *host);
} clap_host_t;

#ifdef __cplusplus
}
#endif
