#include <clap/clap.h>

#include "PluginIdentity.h"
#include "plugin/clap/ClapWrapper.h"

#include <cstring>

// The CLAP entry of Orn-Vesk.clap: one plug-in, made by the plug-in factory.

namespace
{
    namespace identity = vevodovaru::identity;

    const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION_INIT,
        identity::clapId,
        identity::name,
        identity::vendor,
        "", // url
        "", // manual_url
        "", // support_url
        identity::version,
        identity::name, // the description is the product name
        identity::clapFeatures,
    };

    const clap_plugin_factory_t factory {
        [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
        [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t*
        {
            return index == 0 ? &descriptor : nullptr;
        },
        [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) -> const clap_plugin_t*
        {
            if (pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0)
                return nullptr;

            return tamsel::ClapWrapper::create (host, &descriptor);
        },
    };

    // The framework starts with the first instance and stops with the last, so a load of the
    // library needs nothing of its own; hosts may call these more than once and from any thread.
    bool entryInit (const char*)  { return true; }
    void entryDeinit()            {}

    const void* entryGetFactory (const char* factoryId)
    {
        if (factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
            return &factory;

        return nullptr;
    }
}

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    entryInit,
    entryDeinit,
    entryGetFactory,
};
