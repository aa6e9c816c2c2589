// The build-time check of a catalogue row against the drivers: for a
// device operation and every type the row dispatches, the type is listed as
// served exactly when its driver class overrides the operation (otherwise
// the base answers 102). A BASE operation is implemented by the base for
// every type; an override of it must be listed. Types a row does not
// dispatch are not checked (a line's class may inherit an operation that
// one of its types does not offer: that type answers 101 before any
// driver is reached).
//   ORVI_CHECK_ROW(ordinal, Name, kind, (served), (unsupported))
// is a static_assert at namespace scope; served_check.cpp applies it to
// every row of the catalogue.
#pragma once

#include <type_traits>

#include "api/driver_headers.h"
#include "core/catalogue.h"

namespace orvi::served {

template <class MemberPointer>
struct DeclaringClass;
template <class C, class R, class... A>
struct DeclaringClass<R (C::*)(A...)> {
    using type = C;
};

template <class... Ds>
struct DriverList {};

#define ORVI_DRIVER_CLASS(code, cls, label, line, model) cls,
using Drivers = DriverList<ORVI_DEVICE_TYPES(ORVI_DRIVER_CLASS) void>;
#undef ORVI_DRIVER_CLASS

// Bit i set when the driver of kDeviceTypes[i] declares the operation
// itself (or a line base between it and DeviceDriver does).
template <class Probe, class D, class... Rest>
constexpr TypeMask overriders(int index = 0) {
    if constexpr (std::is_void_v<D>) {
        return 0;
    } else {
        constexpr bool own = Probe::template overridden<D>();
        return (own ? typeBit(index) : 0) | overriders<Probe, Rest...>(index + 1);
    }
}

template <class Probe, class... Ds>
constexpr TypeMask overridersOf(DriverList<Ds...>) {
    return overriders<Probe, Ds...>();
}

// OP and COLLECT: served exactly where overridden (over the dispatched types).
// BASE: the base implements it for every type; an override must be listed.
constexpr bool rowMatches(bool base, TypeMask served, TypeMask unsupported, TypeMask overridden) {
    const TypeMask dispatched = served | unsupported;
    if (base) return (overridden & dispatched & ~served) == 0;
    return (overridden & dispatched) == served;
}

#define ORVI_LIST(...) {__VA_ARGS__}
#define ORVI_IS_BASE_OP 0
#define ORVI_IS_BASE_BASE 1
#define ORVI_IS_BASE_COLLECT 0
#define ORVI_CHECK_OP(ordinal, name, kind, served, unsupported)                                          \
    struct Probe_##name {                                                                                 \
        template <class D>                                                                                \
        static constexpr bool overridden() {                                                              \
            return !std::is_same_v<typename DeclaringClass<decltype(&D::name)>::type, DeviceDriver>;      \
        }                                                                                                 \
    };                                                                                                    \
    static_assert(rowMatches(ORVI_IS_BASE_##kind, typeMask(ORVI_LIST served), typeMask(ORVI_LIST unsupported), \
                             overridersOf<Probe_##name>(Drivers{})),                                      \
                  "catalogue.inc: the types served by " #name " differ from the drivers that override it");
#define ORVI_CHECK_BASE(ordinal, name, kind, served, unsupported) \
    ORVI_CHECK_OP(ordinal, name, kind, served, unsupported)
#define ORVI_CHECK_COLLECT(ordinal, name, kind, served, unsupported) \
    ORVI_CHECK_OP(ordinal, name, kind, served, unsupported)
#define ORVI_CHECK_VERSION(ordinal, name, kind, served, unsupported)
#define ORVI_CHECK_SOCKET(ordinal, name, kind, served, unsupported)
#define ORVI_CHECK_BEEP(ordinal, name, kind, served, unsupported)
#define ORVI_CHECK_ROW(ordinal, name, kind, served, unsupported) \
    ORVI_CHECK_##kind(ordinal, name, kind, served, unsupported)
}  // namespace orvi::served
