#pragma once

#include <clap/clap.h>

#include <string>

namespace vevodovaru::test
{
    // The built Orn-Vesk.clap, loaded as a host loads it: dlopen, clap_entry, init, factory.
    // Unloading runs deinit and dlclose.
    class ClapTestModule
    {
    public:
        explicit ClapTestModule (const std::string& path = pathFromEnvironment());
        ~ClapTestModule();

        ClapTestModule (const ClapTestModule&) = delete;
        ClapTestModule& operator= (const ClapTestModule&) = delete;

        // The plug-in file named by ORNVESK_CLAP_FILE (set by the CTest registration).
        static std::string pathFromEnvironment();

        bool isLoaded() const noexcept  { return entry != nullptr; }
        const std::string& getError() const noexcept  { return error; }

        const clap_plugin_entry_t* getEntry() const noexcept  { return entry; }
        const clap_plugin_factory_t* getFactory() const;

        void unload();

    private:
        void* handle = nullptr;
        const clap_plugin_entry_t* entry = nullptr;
        bool entryInitialised = false;
        std::string error;
    };
}
