# The embedded tone-model table: tools/embed_models.cpp turns resources/models/*.nam into
# ${CMAKE_BINARY_DIR}/generated/EmbeddedModels.cpp at build time (regenerated when a model file or
# the tool changes). Include this file from the top-level CMakeLists.txt before the engine
# library is defined and add ${ORNVESK_EMBEDDED_MODELS_CPP} to its sources, e.g.
#     include(cmake/EmbeddedModels.cmake)
#     add_library(ornvesk_engine STATIC ... ${ORNVESK_EMBEDDED_MODELS_CPP})
# (or target_sources(ornvesk_engine PRIVATE ${ORNVESK_EMBEDDED_MODELS_CPP}) in the same directory).
# The table's order is the order of the name/file pairs below.

add_executable(ornvesk_embed_models "${PROJECT_SOURCE_DIR}/tools/embed_models.cpp")
target_link_libraries(ornvesk_embed_models PRIVATE nlohmann_json::nlohmann_json)
if(TARGET ornvesk_warnings)
    target_link_libraries(ornvesk_embed_models PRIVATE ornvesk_warnings)
endif()

set(ORNVESK_EMBEDDED_MODEL_FILES
    "${PROJECT_SOURCE_DIR}/resources/models/BufferedBypass.nam"
    "${PROJECT_SOURCE_DIR}/resources/models/DryOut.nam")
set(ORNVESK_EMBEDDED_MODELS_CPP "${CMAKE_BINARY_DIR}/generated/EmbeddedModels.cpp")

add_custom_command(
    OUTPUT "${ORNVESK_EMBEDDED_MODELS_CPP}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
    COMMAND ornvesk_embed_models "${ORNVESK_EMBEDDED_MODELS_CPP}"
            BufferedBypass "${PROJECT_SOURCE_DIR}/resources/models/BufferedBypass.nam"
            DryOut "${PROJECT_SOURCE_DIR}/resources/models/DryOut.nam"
    DEPENDS ornvesk_embed_models ${ORNVESK_EMBEDDED_MODEL_FILES}
    COMMENT "Embedding the tone models"
    VERBATIM)
