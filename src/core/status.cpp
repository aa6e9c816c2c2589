/*
 * Builds the named-status table from status.inc, checks at compile time that it agrees with the
 * public header and is strictly ascending, and answers code-to-name lookups.
 */
#include "core/status.h"

#include <cstddef>
#include <iterator>

namespace orvi {

namespace {
#define ORVI_STATUS_ROW(code, macro, id, name, meaning) {code, name, meaning},
constexpr StatusInfo kTable[] = {ORVI_STATUS_TABLE(ORVI_STATUS_ROW)};
#undef ORVI_STATUS_ROW

// The public header's constants are written from the table; a stale block
// in orvi.h does not compile.
#define ORVI_STATUS_SAME(code, macro, id, name, meaning) \
    static_assert(macro == code, #macro " of orvi.h differs from status.inc: cmake -DROOT=. -DWRITE=ON -P cmake/StatusTable.cmake");
ORVI_STATUS_TABLE(ORVI_STATUS_SAME)
#undef ORVI_STATUS_SAME

constexpr bool ascending() {
    for (size_t i = 1; i < std::size(kTable); ++i)
        if (kTable[i - 1].code >= kTable[i].code) return false;
    return true;
}
// Strictly increasing also rules out a code listed twice.
static_assert(ascending(), "status.inc: codes in ascending order, each once");
}  // namespace

const StatusInfo* statusTable(int* count) {
    if (count) *count = static_cast<int>(std::size(kTable));
    return kTable;
}

const char* statusName(int code) {
    for (const auto& s : kTable)
        if (s.code == code) return s.name;
    // Codes the table does not name fall back by range: from kRecordsBase up a record count, below
    // it a device's own code.
    if (code >= kRecordsBase) return "records collected";
    return "device code";
}

}  // namespace orvi
