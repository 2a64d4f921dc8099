/*
 * Loads a CLAP plug-in file with dlopen, looks up clap_entry, checks its version and runs init,
 * stopping at the first failure with a message in error and releasing whatever was already opened.
 * entry is set only after init succeeds, so isLoaded and getFactory report nothing for a
 * half-loaded module, and unload runs deinit only for an entry that was initialised.
 */
#include "ClapTestModule.h"

#include <cstdlib>
#include <dlfcn.h>

namespace vevodovaru::test
{
    std::string ClapTestModule::pathFromEnvironment()
    {
        const char* path = std::getenv ("ORNVESK_CLAP_FILE");
        return path != nullptr ? path : "";
    }

    ClapTestModule::ClapTestModule (const std::string& path)
    {
        if (path.empty())
        {
            error = "ORNVESK_CLAP_FILE is not set";
            return;
        }

        // RTLD_NOW resolves every symbol at load, so a plug-in with unresolved symbols fails here
        // rather than later inside a test.
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            const char* message = dlerror();
            error = message != nullptr ? message : "dlopen failed";
            return;
        }

        auto* symbol = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));

        if (symbol == nullptr)
        {
            error = "no clap_entry";
            unload();
            return;
        }

        if (! clap_version_is_compatible (symbol->clap_version) || symbol->init == nullptr || ! symbol->init (path.c_str()))
        {
            error = "clap_entry refused to initialise";
            unload();
            return;
        }

        entry = symbol;
        entryInitialised = true;
    }

    ClapTestModule::~ClapTestModule()
    {
        unload();
    }

    const clap_plugin_factory_t* ClapTestModule::getFactory() const
    {
        if (entry == nullptr || entry->get_factory == nullptr)
            return nullptr;

        return static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    void ClapTestModule::unload()
    {
        if (entry != nullptr && entryInitialised && entry->deinit != nullptr)
            entry->deinit();

        entry = nullptr;
        entryInitialised = false;

        // handle is reset after dlclose, so a second unload, such as the destructor's after an
        // explicit call, does nothing.
        if (handle != nullptr)
            dlclose (handle);

        handle = nullptr;
    }
}
