// The exported C functions, one per catalogue entry.
#include "api/library.h"
#include "orvi/orvi.h"

#define ORVI_EXPORT_BUFFER(ordinal, name) \
    ORVI_API int16_t ORVI_CALL name(char* buffer, int32_t type) { return orvi::dispatch(ordinal, buffer, type); }
#define ORVI_EXPORT_OP(ordinal, name) ORVI_EXPORT_BUFFER(ordinal, name)
#define ORVI_EXPORT_BASE(ordinal, name) ORVI_EXPORT_BUFFER(ordinal, name)
#define ORVI_EXPORT_COLLECT(ordinal, name) ORVI_EXPORT_BUFFER(ordinal, name)
#define ORVI_EXPORT_VERSION(ordinal, name) ORVI_EXPORT_BUFFER(ordinal, name)
#define ORVI_EXPORT_SOCKET(ordinal, name) \
    ORVI_API int16_t ORVI_CALL name(int32_t type) { return orvi::initSocketExport(type); }
#define ORVI_EXPORT_BEEP(ordinal, name)
#define ORVI_EXPORT(ordinal, name, kind, served, unsupported) ORVI_EXPORT_##kind(ordinal, name)

ORVI_CATALOGUE(ORVI_EXPORT)

#if !defined(_WIN32)
// The Windows library exports the system tone function under this name;
// the Linux library has no tone to play and reports success.
ORVI_API int32_t ORVI_CALL Beep(uint32_t, uint32_t) { return 1; }

ORVI_API int16_t ORVI_CALL OrviSetComPath(int32_t port, const char* path) {
    if (port < 1 || port > 255 || !path || !*path) return ORVI_INVALID_REQUEST;
    return orvi::plat::platform().setSerialPath(port, path) ? ORVI_SUCCESS : ORVI_INVALID_REQUEST;
}

ORVI_API int16_t ORVI_CALL OrviSetComOptions(int32_t port, const char* options) {
    orvi::plat::PortOptions o;
    if (port < 1 || port > 255 || !options || !orvi::plat::parsePortOptions(options, &o, nullptr))
        return ORVI_INVALID_REQUEST;
    return orvi::plat::platform().setSerialOptions(port, o) ? ORVI_SUCCESS : ORVI_INVALID_REQUEST;
}
#endif
