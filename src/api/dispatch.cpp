// Dispatch of every export: device type, the export layer's own answers,
// and the collection worker.
#include <cstdio>
#include <cstring>

#include "api/library.h"

namespace orvi {

namespace {

const char* lineLabel(int16_t type) {
    switch (type) {
        case 2000: return "QM100A01";
        case 2100: return "QM110A03";
        case 2200: return "QM120A00";
        case 2300: return "QM130A00";
        case 2600:
        case 2010: return "QM160A09";
        case 30: return "QM170A00";
        case 60: return "QM180A00";
        case 2201: return "QM200A00";
        case 2700: return "QM210A00";
        default: return nullptr;
    }
}

constexpr const char* kLibraryLabel = "QM000A00";

Status getDllVer(Request& rb, int16_t type) {
    if (const char* label = lineLabel(type))
        std::snprintf(rb.text(), Request::kTextSize, "%s - %s\n", kLibraryLabel, label);
    return kSuccess;
}

struct CollectJob {
    char request[Request::kSize];
    int16_t deviceType;
    int32_t status;
};

}  // namespace

Status runCollect(DeviceDriver& d, DeviceOp op, Request& rb, int16_t type) {
    if (rb.firstDigitTest()) return (d.*op)(rb);
    CollectJob job;
    std::memcpy(job.request, rb.raw(), Request::kSize);
    job.deviceType = type;
    job.status = kNotSupported;
    bool started = plat::platform().runWorker([&] {
        Request jr(job.request);
        job.status = (d.*op)(jr);
    });
    if (!started) return kWorkerNotStarted;
    Request jr(job.request);
    std::string_view result = jr.textString();
    size_t n = result.size() < Request::kTextSize ? result.size() : Request::kTextSize - 1;
    std::memcpy(rb.text(), result.data(), n);
    rb.text()[n] = '\0';
    return static_cast<Status>(job.status);
}

int16_t dispatch(int ordinal, char* buffer, int32_t type32) {
    const ExportInfo* e = findExportByOrdinal(ordinal);
    const int16_t type = static_cast<int16_t>(type32 & 0xFFFF);
    if (!e || !e->dispatches(type)) return kUnknownType;
    if (!buffer) return kInvalidRequest;
    Request rb(buffer);
    if (e->kind == ExportKind::Api) return getDllVer(rb, type);
    DeviceDriver* d = driverFor(type);
    if (!d || !e->op) return kUnknownType;
    if (e->kind == ExportKind::Collect) return runCollect(*d, e->op, rb, type);
    Status s = (d->*(e->op))(rb);
    if (ordinal == 1 && type == 618) std::snprintf(rb.text(), Request::kTextSize, "%d", s);
    return s;
}

int16_t initSocketExport(int32_t type32) {
    static const ExportInfo* e = findExport("InitSocket");
    const int16_t type = static_cast<int16_t>(type32 & 0xFFFF);
    if (!e->dispatches(type)) return kUnknownType;
    return driverFor(type)->InitSocket();
}

}  // namespace orvi
