// The start of an operation: the call's link by the route rule, the
// converter connection and the checks a line makes before anything goes
// out, in the line's order.
#pragma once

#include <cstdint>

#include "core/request.h"
#include "core/status.h"
#include "transport/link.h"

namespace orvi {

// When a converter route connects.
enum class Connect : uint8_t {
    Never,
    FirstUnlessUp,  // before the checks, unless the link is already up
    Last,           // after the checks (and the line's own step), always anew
};

// What the station address must be.
enum class StationRule : uint8_t {
    Any,
    NonZero,    // 0 is refused (104)
    AtMost250,  // above 250 is refused (104)
};

struct StartRule {
    RouteRule route;
    Connect connect = Connect::Never;
    bool markOnConnect = false;
    // Port number 0 is refused on a converter route as well (false: only
    // on a serial route).
    bool portOnConverter = true;
    StationRule station = StationRule::Any;
    // The station is checked before the open port (else after it).
    bool stationFirst = false;
};

namespace start_detail {

inline bool stationPasses(StationRule rule, uint8_t station) {
    switch (rule) {
        case StationRule::NonZero: return station != 0;
        case StationRule::AtMost250: return station <= 250;
        default: return true;
    }
}

}  // namespace start_detail

// The connection of a Connect::Last start, made by the caller itself when
// its own step does not fit a callback. 105, or 100 when it failed.
inline Status connectLast(const Request& rb, Link& link, const StartRule& r) {
    if (r.connect == Connect::Last && link.route() == Route::Converter && link.connect(rb, r.markOnConnect) != kSuccess)
        return kCommFailure;
    return kSuccess;
}

// The checks and the connection of a start on a link the caller holds.
// prepare() runs after the checks, before a Connect::Last connection: a
// line's own step (such as building the frame) whose refusal must come
// before anything goes out. 105 to go on, else the status to return.
template <class Prepare>
Status beginOn(const Request& rb, Link& link, const StartRule& r, Prepare&& prepare) {
    const bool converter = link.route() == Route::Converter;
    if (r.connect == Connect::FirstUnlessUp && converter && !link.connected() &&
        link.connect(rb, r.markOnConnect) != kSuccess)
        return kCommFailure;
    if (rb.comPort() == 0 && (r.portOnConverter || !link.tcp())) return kInvalidRequest;
    const bool stationOk = start_detail::stationPasses(r.station, rb.address());
    if (r.stationFirst && !stationOk) return kInvalidRequest;
    if (!link.tcp() && !link.portOpen()) return kPortNotOpen;
    if (!stationOk) return kInvalidRequest;
    if (Status s = prepare(); s != kSuccess) return s;
    return connectLast(rb, link, r);
}

inline Status beginOn(const Request& rb, Link& link, const StartRule& r) {
    return beginOn(rb, link, r, [] { return Status{kSuccess}; });
}

}  // namespace orvi
