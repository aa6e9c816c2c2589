// The exported buffer functions by name, for hosts inside this project
// (the command-line host, the tests) that call exports by catalogue name.
#pragma once

#include <string_view>

#include "core/catalogue.inc"
#include "orvi/orvi.h"

namespace orvi {

using BufferExport = int16_t(ORVI_CALL*)(char*, int32_t);

struct ExportFunction {
    const char* name;
    BufferExport fn;
};

#define ORVI_FN_OP(name) {#name, &::name},
#define ORVI_FN_BASE(name) ORVI_FN_OP(name)
#define ORVI_FN_COLLECT(name) ORVI_FN_OP(name)
#define ORVI_FN_VERSION(name) ORVI_FN_OP(name)
#define ORVI_FN_SOCKET(name)
#define ORVI_FN_BEEP(name)
#define ORVI_FN(ordinal, name, kind, served, unsupported) ORVI_FN_##kind(name)
// Every export of the (buffer, type) shape, in ordinal order.
inline constexpr ExportFunction kExportFunctions[] = {ORVI_CATALOGUE(ORVI_FN)};
#undef ORVI_FN
#undef ORVI_FN_OP
#undef ORVI_FN_BASE
#undef ORVI_FN_COLLECT
#undef ORVI_FN_VERSION
#undef ORVI_FN_SOCKET
#undef ORVI_FN_BEEP

inline BufferExport findExportFunction(std::string_view name) {
    for (auto& e : kExportFunctions)
        if (name == e.name) return e.fn;
    return nullptr;
}

}  // namespace orvi
