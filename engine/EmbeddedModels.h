#pragma once

#include <cstddef>
#include <cstdint>

namespace vevodovaru
{
    // One tone model built into the plug-in: its compact JSON description (the model file without
    // its weights) and its float32 weights in model-file order. The table itself is generated at
    // build time from resources/models/*.nam (tools/embed_models.cpp).
    struct EmbeddedModel
    {
        const char* name;
        const char* description;
        const float* weights;
        std::uint64_t weightCount;
    };

    // The records, "BufferedBypass" then "DryOut".
    extern const EmbeddedModel embeddedModels[];
    extern const std::size_t numEmbeddedModels;

    // Exact, case-sensitive lookup by name; nullptr for a null or unknown name.
    const EmbeddedModel* findEmbeddedModel (const char* name) noexcept;
}
