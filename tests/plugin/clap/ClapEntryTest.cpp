/*
 * Checks the plug-in library's CLAP entry point through ClapTestModule, which each test loads
 * afresh. The tests cover the entry's version, which factory ids it answers, the single
 * descriptor's identity and feature list, and the factory's refusal of bad ids and old hosts. The
 * last test runs two whole rounds of loading, initialising, processing, de-initialising and
 * unloading the library, in that order.
 */
#include <gtest/gtest.h>

#include "ClapTestModule.h"
#include "ClapTestPlugin.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vevodovaru::test;

namespace
{
    std::vector<std::string> featuresOf (const clap_plugin_descriptor_t& descriptor)
    {
        std::vector<std::string> result;

        // The features array ends at a null entry, and a null array gives an empty list instead of
        // a crash.
        for (auto* feature = descriptor.features; feature != nullptr && *feature != nullptr; ++feature)
            result.emplace_back (*feature);

        return result;
    }
}

TEST (ClapEntry, ExportsOneFactoryWithOnePlugin)
{
    ClapTestModule module;
    ASSERT_TRUE (module.isLoaded()) << module.getError();

    const auto* entry = module.getEntry();
    EXPECT_EQ (entry->clap_version.major, 1u);
    // Any minor version from 2 up passes, so the entry must report CLAP 1.2 or later.
    EXPECT_GE (entry->clap_version.minor, 2u);

    EXPECT_EQ (entry->get_factory ("clap.plugin-factory.unknown"), nullptr);
    EXPECT_EQ (entry->get_factory ("clap.preset-discovery-factory/2"), nullptr);

    const auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);
    EXPECT_EQ (factory->get_plugin_count (factory), 1u);
    EXPECT_NE (factory->get_plugin_descriptor (factory, 0), nullptr);
    // Index 1 is past the only plug-in, so the factory must return null rather than a descriptor.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);
}

TEST (ClapEntry, DescriptorCarriesTheProductIdentity)
{
    ClapTestModule module;
    ASSERT_TRUE (module.isLoaded()) << module.getError();

    const auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);
    const auto& descriptor = *factory->get_plugin_descriptor (factory, 0);

    EXPECT_TRUE (clap_version_is_compatible (descriptor.clap_version));
    EXPECT_STREQ (descriptor.id, "com.tamselworks.orn-vesk");
    EXPECT_STREQ (descriptor.name, "Orn-Vesk");
    EXPECT_STREQ (descriptor.description, "Orn-Vesk");
    EXPECT_STREQ (descriptor.vendor, "Tamselworks");
    EXPECT_STREQ (descriptor.version, "1.0.1");

    // Each URL field must be a real empty string, not null; the ASSERT stops the loop at the first
    // null so EXPECT_STREQ never reads it.
    for (const char* url : { descriptor.url, descriptor.manual_url, descriptor.support_url })
    {
        ASSERT_NE (url, nullptr);
        EXPECT_STREQ (url, "");
    }

    EXPECT_EQ (featuresOf (descriptor), (std::vector<std::string> { "audio-effect", "chorus" }));
}

TEST (ClapEntry, FactoryRefusesUnknownIdsAndIncompatibleHosts)
{
    ClapTestModule module;
    ASSERT_TRUE (module.isLoaded()) << module.getError();
    const auto* factory = module.getFactory();

    ClapTestHost host;
    EXPECT_EQ (factory->create_plugin (factory, host.get(), "com.tamselworks.other"), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, host.get(), nullptr), nullptr);

    // A host from before the stable ABI.
    clap_host_t oldHost = *host.get();
    // Only the version of the copied host changes, and major 0 is below the stable ABI, so
    // creation must fail even with the right id.
    oldHost.clap_version = { 0, 19, 0 };
    EXPECT_EQ (factory->create_plugin (factory, &oldHost, "com.tamselworks.orn-vesk"), nullptr);
}

// Scanners load, use and unload a plug-in library again and again, initialising its entry more
// than once.
TEST (ClapEntry, LibraryWorksAgainAfterUnloadAndRepeatedInit)
{
    for (int round = 0; round < 2; ++round)
    {
        ClapTestModule module;
        ASSERT_TRUE (module.isLoaded()) << module.getError();

        const auto* entry = module.getEntry();
        // The test initialises the entry explicitly with the library path from the environment,
        // and the deinit at the end of the round pairs with this call.
        ASSERT_TRUE (entry->init (ClapTestModule::pathFromEnvironment().c_str()));

        {
            ClapTestHost host;
            ClapTestPlugin plugin (module, host);
            ASSERT_TRUE (plugin.isValid());
            ASSERT_TRUE (plugin.activate (48000.0, 512));
            ASSERT_TRUE (plugin.startProcessing());

            ClapTestPlugin::Channels output;
            // One stereo block of 512 frames of a 440 Hz sine at 48 kHz must process and ask to
            // continue.
            EXPECT_EQ (plugin.process (makeSine (2, 512, 48000.0, 440.0), output), CLAP_PROCESS_CONTINUE);
        }

        entry->deinit();
        module.unload();
    }
}
