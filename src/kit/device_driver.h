// DeviceDriver: the base of every device line. It holds what the library
// keeps per device type (the serial ports that type opened) and answers
// 102 for every device operation that a line does not replace. The link
// of an operation belongs to the call (transport/link.h), not to the
// driver, so any number of calls can run at once. One driver object serves
// every thread that calls its type: anything else a line keeps in it (such
// as a work mode) needs a guard of its own (an atomic, or a mutex held only
// while the value is read or written, never across an exchange).
#pragma once

#include <cstdint>
#include <string>

#include "core/catalogue.inc"
#include "core/request.h"
#include "core/status.h"
#include "kit/start.h"
#include "transport/link.h"
#include "transport/ports.h"

namespace orvi {

class DeviceDriver {
public:
    DeviceDriver() = default;
    DeviceDriver(const DeviceDriver&) = delete;
    DeviceDriver& operator=(const DeviceDriver&) = delete;
    // Closes every port still open.
    virtual ~DeviceDriver() = default;

    // --- device operations: one per catalogue entry, 102 by default ---
#define ORVI_DECLARE_OP(name) virtual Status name(Request& rb);
#define ORVI_DECLARE_BASE(name) virtual Status name(Request& rb);
#define ORVI_DECLARE_COLLECT(name) virtual Status name(Request& rb);
#define ORVI_DECLARE_VERSION(name)
#define ORVI_DECLARE_SOCKET(name)
#define ORVI_DECLARE_BEEP(name)
#define ORVI_DECLARE(ordinal, name, kind, served, unsupported) ORVI_DECLARE_##kind(name)
    ORVI_CATALOGUE(ORVI_DECLARE)
#undef ORVI_DECLARE
#undef ORVI_DECLARE_OP
#undef ORVI_DECLARE_BASE
#undef ORVI_DECLARE_COLLECT
#undef ORVI_DECLARE_VERSION
#undef ORVI_DECLARE_SOCKET
#undef ORVI_DECLARE_BEEP

    // Not reachable from any export; 102.
    virtual Status reservedOperation(int32_t unused);
    // 105 when the system's socket layer starts, 100 when it does not.
    virtual Status InitSocket();

    PortTable& ports() { return ports_; }
    bool isPortOpen(int port) { return ports_.isOpen(port); }

    // The link of one call, by the operation's rule.
    Link link(const Request& rb, RouteRule rule) { return Link(ports_, rb, rule, standingLink()); }

    // The start of an operation: the link by the rule's route, then its
    // checks and connection (beginOn). status 105: go on on link.
    struct Started {
        Link link;
        Status status;
        bool ok() const { return status == kSuccess; }
    };
    template <class Prepare>
    Started start(const Request& rb, const StartRule& r, Prepare&& prepare) {
        Started s{link(rb, r.route), kSuccess};
        s.status = beginOn(rb, s.link, r, prepare);
        return s;
    }
    Started start(const Request& rb, const StartRule& r) {
        return start(rb, r, [] { return Status{kSuccess}; });
    }

protected:
    // What a line does on a port that OpenComm has just opened (or found
    // open), such as setting its parity; runs within the port's lock.
    virtual void portOpened(Link&) {}

    // The standing link of a type that keeps one (null: none). A type with
    // one returns a member of its own; ConnectEx/DisConnectEx open and
    // close it, RouteRule::Standing uses it, and a per-call converter link
    // of the type closes it.
    virtual StandingLink* standingLink() { return nullptr; }

private:
    PortTable ports_;
};

// Baud rate of OpenComm: up to 8 characters of the text before ';' or NUL,
// by the standard conversion; 0 or no number gives 9600.
uint32_t baudFromText(const Request& rb);

}  // namespace orvi
