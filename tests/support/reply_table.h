// The runner of a reply table: one operation against one device on a fresh
// fake platform (virtual clock, every port closed before and after), the
// device on serial port 1 opened for the type at 9600 baud. A table of
// cases (a reply and the status it must give) runs each row through it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvi/orvi.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"

namespace orvi::test {

struct OneCall {
    int status = -1;                   // -1: the port did not open
    std::vector<uint8_t> written;      // every byte the host wrote
    std::vector<fake::LoggedByte> log; // the same with parity and time
    std::string text;                  // the result text
};

// op: an export of the (buffer, type) shape. `text` goes to station
// `station` (the request's three digits).
template <class Export>
OneCall callOnce(int type, std::shared_ptr<sim::DeviceModel> device, Export op, const std::string& text,
                 const std::string& station = "001") {
    OneCall r;
    fake::FakeScope scope;
    scope->attachSerial(1, std::move(device));
    host::RequestBuffer open("001", "", "9600");
    if (int16_t s = ::OpenComm(open.raw, type); s != ORVI_SUCCESS) {
        ADD_FAILURE() << "OpenComm answered " << s;
        return r;
    }
    host::RequestBuffer b("001", station, text);
    r.status = op(b.raw, type);
    r.written = scope->serial(1).writtenBytes();
    r.log = scope->serial(1).written;
    r.text = b.text();
    return r;
}

// A device that answers the first frame with `reply` (nothing when empty)
// and is silent after it.
inline std::shared_ptr<fake::ScriptedPeer> replying(const std::vector<uint8_t>& reply) {
    auto peer = std::make_shared<fake::ScriptedPeer>();
    if (!reply.empty()) peer->next(reply);
    return peer;
}

}  // namespace orvi::test
