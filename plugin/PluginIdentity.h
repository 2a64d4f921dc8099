#pragma once

// What hosts and users see of the plug-in; shared by the processor, both wrappers and the tests.
// plugin/CMakeLists.txt passes the same values to the VST3 build.
namespace vevodovaru::identity
{
    inline constexpr const char* name = "Orn-Vesk";
    inline constexpr const char* vendor = "Tamselworks";
    inline constexpr const char* version = "1.0.1";
    inline constexpr const char* manufacturerCode = "Tmsl";
    inline constexpr const char* pluginCode = "Vsk7";
    inline constexpr const char* vst3Categories = "Fx|Modulation";
    inline constexpr const char* clapId = "com.tamselworks.orn-vesk";
    inline constexpr const char* clapFeatures[] = { "audio-effect", "chorus", nullptr };
    inline constexpr const char* updateProductId = "vevodovaru";
}
