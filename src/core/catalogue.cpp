/*
 * Turns each catalogue row into an ExportInfo in one constant table and looks it up by name or
 * ordinal; the served and unsupported lists become type masks at compile time, so an unknown type
 * code fails the build.
 */
#include "core/catalogue.h"

#include <iterator>

namespace orvi {

namespace {
#define ORVI_KIND_OP ExportKind::Op
#define ORVI_KIND_BASE ExportKind::Base
#define ORVI_KIND_COLLECT ExportKind::Collect
#define ORVI_KIND_VERSION ExportKind::Version
#define ORVI_KIND_SOCKET ExportKind::Socket
#define ORVI_KIND_BEEP ExportKind::Beep
#define ORVI_LIST(...) {__VA_ARGS__}
#define ORVI_ROW(ordinal, name, kind, served, unsupported)                                  \
    {ordinal, #name, ORVI_KIND_##kind, typeMask(ORVI_LIST served), typeMask(ORVI_LIST unsupported)},

constexpr ExportInfo kExports[] = {ORVI_CATALOGUE(ORVI_ROW)};
}  // namespace

const ExportInfo* exportTable(int* count) {
    // A null count is allowed for callers that only want the pointer.
    if (count) *count = static_cast<int>(std::size(kExports));
    return kExports;
}

const ExportInfo* findExport(std::string_view name) {
    for (const auto& e : kExports)
        if (name == e.name) return &e;
    return nullptr;
}

// A linear scan that returns null for an ordinal no row carries, such as the empty one.
const ExportInfo* findExportByOrdinal(int ordinal) {
    for (const auto& e : kExports)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}

}  // namespace orvi
