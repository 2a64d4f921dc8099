#pragma once

#include "engine/CalibrationEntry.h"

#include <cstddef>
#include <vector>

namespace vevodovaru
{
    // The embedded table of audio interfaces and microphone preamps with their input levels.
    // The processor builds one at construction; afterwards it is only read, by the calibration
    // picker on the message thread, so it needs no lock.
    class CalibrationTable
    {
    public:
        static constexpr double fallbackInterfaceDbu = 13.0;
        static constexpr double fallbackPreampDbu = 23.2;

        // Reads the embedded document. Never throws: a document that cannot be read leaves both
        // lists empty.
        CalibrationTable();

        // Replaces the contents with those of the embedded document.
        void load();

        // Replaces the contents with those of the given UTF-8 JSON text (size bytes, need not be
        // zero-terminated). The lists and defaults are first reset; a text that does not parse,
        // whose root is not an object or that holds a member of the wrong type leaves both lists
        // empty, and each default keeps what it held when the error came (13.0 and 23.2 unless
        // the document had already replaced one). Never throws.
        void load (const char* text, std::size_t size);

        // Read directly by the calibration picker; an entry's index is its menu position.
        std::vector<CalibrationEntry> interfaces;
        std::vector<CalibrationEntry> preamps;
        double interfaceDefaultDbu = fallbackInterfaceDbu;
        double preampDefaultDbu = fallbackPreampDbu;
    };
}
