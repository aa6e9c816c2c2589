// The export catalogue as data: built from catalogue.inc.
#pragma once

#include <cstdint>
#include <string_view>

#include "transport/device_driver.h"

namespace orvi {

enum class ExportKind : uint8_t { Op, Base, Collect, Api, Beep };

// The fourteen device-type codes, in ascending order.
inline constexpr int16_t kDeviceTypes[14] = {30,   60,   100,  401,  618,  2000, 2010,
                                             2100, 2200, 2201, 2300, 2600, 2700, 5400};

// Index of a device type in kDeviceTypes, or -1.
constexpr int typeIndex(int type) {
    for (int i = 0; i < 14; ++i)
        if (kDeviceTypes[i] == type) return i;
    return -1;
}

constexpr uint16_t typeMask(std::initializer_list<int> types) {
    uint16_t m = 0;
    for (int t : types) m = static_cast<uint16_t>(m | (1u << typeIndex(t)));
    return m;
}

using DeviceOp = Status (DeviceDriver::*)(Request&);

struct ExportInfo {
    int ordinal;
    const char* name;
    ExportKind kind;
    uint16_t served;       // types with an implementation (mask over kDeviceTypes)
    uint16_t unsupported;  // types dispatched but answering 102
    DeviceOp op;           // null for Api and Beep

    bool dispatches(int type) const {
        int i = typeIndex(type);
        return i >= 0 && (((served | unsupported) >> i) & 1);
    }
    bool serves(int type) const {
        int i = typeIndex(type);
        return i >= 0 && ((served >> i) & 1);
    }
};

inline constexpr int kOrdinalCount = 127;  // ordinal 33 is empty
inline constexpr int kEmptyOrdinal = 33;

// All 126 named exports in ordinal order.
const ExportInfo* exportTable(int* count);
const ExportInfo* findExport(std::string_view name);
const ExportInfo* findExportByOrdinal(int ordinal);

}  // namespace orvi
