// The export catalogue as data: built from catalogue.inc.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/catalogue.inc"
#include "core/device_types.h"

namespace orvi {

enum class ExportKind : uint8_t { Op, Base, Collect, Version, Socket, Beep };

struct ExportInfo {
    int ordinal;
    const char* name;
    ExportKind kind;
    TypeMask served;       // types with an implementation (mask over kDeviceTypes)
    TypeMask unsupported;  // types dispatched but answering 102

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
