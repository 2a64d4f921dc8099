#pragma once

#include "nam/dsp.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace nam
{
    // Builds the model a parsed model file describes (a wavenet::WaveNet for "WaveNet"), takes the
    // optional training levels from its metadata and prewarms it at a default buffer size.
    // A description this runtime cannot run exactly (unknown architecture, unsupported version or
    // configuration, a weight count that does not match, metadata of the wrong types) throws an
    // exception derived from std::exception; nothing half-built is returned.
    std::unique_ptr<DSP> get_dsp (dspData& conf);

    // The model file's top-level "sample_rate", or -1.0 when it has none (a null counts as none).
    // The metadata is not consulted. Throws std::invalid_argument for a value that is not a number.
    double get_sample_rate_from_nam_file (const nlohmann::json& file);

    // Checks that a model-file version has the form N.N.N and lies in 0.5.0 .. 0.7.0; throws
    // std::invalid_argument otherwise.
    void verify_config_version (const std::string& version);
} // namespace nam
