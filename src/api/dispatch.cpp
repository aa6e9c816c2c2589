// Dispatch of every export: device type, the export layer's own answers,
// and the collection worker.
#include <cstdio>
#include <cstring>

#include "api/library.h"
#include "transport/port_fault.h"
#include "transport/trace.h"

namespace orvi {

namespace {
#define ORVI_OP_OP(name) &DeviceDriver::name
#define ORVI_OP_BASE(name) &DeviceDriver::name
#define ORVI_OP_COLLECT(name) &DeviceDriver::name
#define ORVI_OP_VERSION(name) nullptr
#define ORVI_OP_SOCKET(name) nullptr
#define ORVI_OP_BEEP(name) nullptr
// Each catalogue row becomes an ordinal with a DeviceDriver member pointer; version, socket and
// beep rows get null.
#define ORVI_OP_ROW(ordinal, name, kind, served, unsupported) {ordinal, ORVI_OP_##kind(name)},
struct OpRow {
    int ordinal;
    DeviceOp op;
};
const OpRow kOperations[] = {ORVI_CATALOGUE(ORVI_OP_ROW)};
}  // namespace

DeviceOp operationOf(int ordinal) {
    for (const auto& r : kOperations)
        if (r.ordinal == ordinal) return r.op;
    // An unknown ordinal, like a row with no operation, gives null, which dispatchTo answers with
    // kUnknownType.
    return nullptr;
}

namespace {

constexpr const char* kLibraryLabel = "QM000A00";

Status getDllVer(Request& rb, int16_t type) {
    const DeviceTypeInfo* info = deviceType(type);
    // With no type info or an empty label, the text is left as it was, yet the call still
    // succeeds.
    if (const char* label = info ? info->versionLabel : ""; *label)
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
    // When firstDigitTest holds, the operation runs on the calling thread without a worker.
    if (rb.firstDigitTest()) return (d.*op)(rb);
    CollectJob job;
    std::memcpy(job.request, rb.raw(), Request::kSize);
    job.deviceType = type;
    job.status = kNotSupported;
    // The caller's trace and port-fault state are adopted inside the worker, so what the worker
    // does is recorded and faulted under this call.
    trace::Call::State* traced = trace::current();
    portfault::Scope* faults = portfault::current();
    bool started = plat::platform().runWorker([&] {
        trace::Adopt adopt(traced);
        portfault::Adopt adoptFaults(faults);
        Request jr(job.request);
        // The worker works on its own copy of the request, and job.status keeps kNotSupported
        // unless the operation sets it.
        job.status = (d.*op)(jr);
    });
    if (!started) return kWorkerNotStarted;
    Request jr(job.request);
    std::string_view result = jr.textString();
    // Only the text goes back to the caller, cut to kTextSize - 1 bytes and always terminated.
    size_t n = result.size() < Request::kTextSize ? result.size() : Request::kTextSize - 1;
    std::memcpy(rb.text(), result.data(), n);
    rb.text()[n] = '\0';
    return static_cast<Status>(job.status);
}

namespace {

Status dispatchTo(const ExportInfo* e, int ordinal, char* buffer, int16_t type) {
    // The type is checked before the buffer, so an unknown type with a null buffer gives
    // kUnknownType.
    if (!e->dispatches(type)) return kUnknownType;
    if (!buffer) return kInvalidRequest;
    Request rb(buffer);
    if (e->kind == ExportKind::Version) return getDllVer(rb, type);
    DeviceDriver* d = driverFor(type);
    const DeviceOp op = operationOf(ordinal);
    if (!d || !op) return kUnknownType;
    // The scope gathers the port faults raised during the operation, and resolve settles them into
    // the returned status.
    portfault::Scope faults;
    if (e->kind == ExportKind::Collect) return faults.resolve(runCollect(*d, op, rb, type));
    return faults.resolve((d->*op)(rb));
}

}  // namespace

int16_t dispatch(int ordinal, char* buffer, int32_t type32) {
    const ExportInfo* e = findExportByOrdinal(ordinal);
    // Only the low 16 bits name the type: 0x00010191 gives 0x0191, which is 401.
    const int16_t type = static_cast<int16_t>(type32 & 0xFFFF);
    if (!e) return kUnknownType;
    if (!trace::enabled()) return dispatchTo(e, ordinal, buffer, type);
    trace::Call call(e->name, type, buffer);
    const Status s = dispatchTo(e, ordinal, buffer, type);
    call.setStatus(s);
    return s;
}

int16_t initSocketExport(int32_t type32) {
    // The socket export is looked up once, on the first call, and then kept.
    static const ExportInfo* e = [] {
        int n = 0;
        const ExportInfo* t = exportTable(&n);
        for (int i = 0; i < n; ++i)
            if (t[i].kind == ExportKind::Socket) return &t[i];
        return static_cast<const ExportInfo*>(nullptr);
    }();
    const int16_t type = static_cast<int16_t>(type32 & 0xFFFF);
    if (!e->dispatches(type)) return kUnknownType;
    trace::Call call(e->name, type, nullptr);
    // Only the driver's InitSocket runs here: no request buffer and no port-fault scope.
    const Status s = driverFor(type)->InitSocket();
    call.setStatus(s);
    return s;
}

}  // namespace orvi
