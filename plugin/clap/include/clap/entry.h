#pragma once

#include "version.h"
#include "private/macros.h"

#ifdef __cplusplus
extern "C" {
#endif

// The one symbol a CLAP shared library exports. The host reads clap_version first, calls init with
// the path of the library, asks for factories by id and calls deinit before unloading. init and
// deinit may be called more than once and from any thread, so the plug-in counts them.
typedef struct clap_plugin_entry {
   clap_version_t clap_version;

   bool(CLAP_ABI *init)(const char *plugin_path);
   void(CLAP_ABI *deinit)(void);

   // Returns null when the factory id is unknown.
   const void *(CLAP_ABI *get_factory)(const char *factory_id);
} clap_plugin_entry_t;

CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;

#ifdef __cplusplus
}
#endif
