# What hosts and users see of the plug-in, in one place: the VST3 build (plugin/CMakeLists.txt),
# the CLAP descriptor and the processor all take these values, the code through the header
# generated from PluginIdentity.h.in (target ornvesk_identity).
set(ORNVESK_PRODUCT_NAME "Orn-Vesk")
set(ORNVESK_VENDOR "Tamselworks")
set(ORNVESK_VERSION "${PROJECT_VERSION}")
set(ORNVESK_MANUFACTURER_CODE "Tmsl")
set(ORNVESK_PLUGIN_CODE "Vsk7")
set(ORNVESK_VST3_CATEGORIES Fx Modulation)
set(ORNVESK_CLAP_ID "com.tamselworks.orn-vesk")
set(ORNVESK_CLAP_FEATURES audio-effect chorus)
# The product's member in the maker's versions file.
set(ORNVESK_UPDATE_PRODUCT_ID "vevodovaru")

# The header's spellings of the lists: "Fx|Modulation" and "audio-effect", "chorus", nullptr.
string(JOIN "|" ORNVESK_VST3_CATEGORIES_TEXT ${ORNVESK_VST3_CATEGORIES})
set(ORNVESK_CLAP_FEATURES_TEXT "")
foreach(feature IN LISTS ORNVESK_CLAP_FEATURES)
    string(APPEND ORNVESK_CLAP_FEATURES_TEXT "\"${feature}\", ")
endforeach()

set(ornvesk_identity_dir "${CMAKE_BINARY_DIR}/generated/identity")
configure_file("${CMAKE_CURRENT_LIST_DIR}/PluginIdentity.h.in" "${ornvesk_identity_dir}/PluginIdentity.h" @ONLY)
add_library(ornvesk_identity INTERFACE)
target_include_directories(ornvesk_identity INTERFACE "${ornvesk_identity_dir}")
