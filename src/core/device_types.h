// The device types as data: codes, version labels and line names, from
// device_types.inc.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/device_types.inc"
#include "orvi/orvi.h"

namespace orvi {

struct DeviceTypeInfo {
    int16_t code;
    const char* driverClass;
    const char* versionLabel;  // "" for a type whose GetDllVer writes nothing
    const char* line;          // folder of the line under src/drivers and sim
};

#define ORVI_TYPE_ROW(code, cls, label, line, model) {code, #cls, label, #line},
inline constexpr DeviceTypeInfo kDeviceTypeTable[] = {ORVI_DEVICE_TYPES(ORVI_TYPE_ROW)};
#undef ORVI_TYPE_ROW

inline constexpr int kDeviceTypeCount = static_cast<int>(sizeof kDeviceTypeTable / sizeof kDeviceTypeTable[0]);

#define ORVI_TYPE_CODE(code, cls, label, line, model) code,
// The device-type codes, in ascending order.
inline constexpr int16_t kDeviceTypes[] = {ORVI_DEVICE_TYPES(ORVI_TYPE_CODE)};
#undef ORVI_TYPE_CODE

// Index of a device type in kDeviceTypes, or -1.
constexpr int typeIndex(int type) {
    for (int i = 0; i < kDeviceTypeCount; ++i)
        if (kDeviceTypes[i] == type) return i;
    return -1;
}

constexpr const DeviceTypeInfo* deviceType(int type) {
    int i = typeIndex(type);
    return i < 0 ? nullptr : &kDeviceTypeTable[i];
}

// A set of device types as a bit mask over kDeviceTypes.
using TypeMask = uint64_t;
inline constexpr int kTypeMaskBits = 64;
static_assert(kDeviceTypeCount <= kTypeMaskBits, "device_types.inc: more types than a TypeMask holds");

constexpr TypeMask typeBit(int index) { return TypeMask{1} << index; }

// A code missing from the table makes the mask fail to compile where it is
// a constant expression.
constexpr TypeMask typeMask(std::initializer_list<int> types) {
    TypeMask m = 0;
    for (int t : types) {
        int i = typeIndex(t);
        if (i < 0) throw "typeMask: not a device-type code";
        m |= typeBit(i);
    }
    return m;
}

// The public header names every type of the table with its own code.
#define ORVI_TYPE_IN_HEADER(code, cls, label, line, model) \
    static_assert(ORVI_TYPE_##code == code, "orvi.h: ORVI_TYPE_" #code);
ORVI_DEVICE_TYPES(ORVI_TYPE_IN_HEADER)
#undef ORVI_TYPE_IN_HEADER

}  // namespace orvi
