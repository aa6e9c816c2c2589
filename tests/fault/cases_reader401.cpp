// The reader 401 in the fault matrix. Serial only; every reply is checked
// (echo, status byte, the sum of the data).
#include "rig.h"
#include "sim/reader401/model401.h"

namespace orvi::fault {
namespace {

using Model = sim::Reader401Model;

// The statuses of a failed reply: no reply, another echo, a wrong sum, and
// every status byte the reader can send (passed through, or 108 where it
// would read as success). A status reply cut short takes the next reply's
// first byte for its status byte.
std::vector<Status> failures() {
    std::vector<Status> v = {kNoDeviceReply, kCommFailure, kCheckError, kRejected};
    for (int b = 1; b < kRecordsBase; ++b)
        if (b != kSuccess) v.push_back(static_cast<Status>(b));
    return v;
}

// All reads of an operation share one budget; the data read makes at
// least one attempt more.
Budget budget(int extraReads = 1) { return reads(401 + static_cast<uint64_t>(extraReads), 2); }

Case op(const char* name, std::string text, Budget b, bool keyLoaded = true) {
    Case c;
    c.name = std::string("401 ") + name;
    c.type = 401;
    c.exportName = name;
    c.text = std::move(text);
    c.routes = kSerial;
    c.model = [] { return std::make_shared<Model>(Model::Options{}); };
    c.failures = failures();
    c.budget = b;
    if (keyLoaded) c.before = {{"RWLoadPassword", "A;01;FFFFFFFFFFFF"}};
    return c;
}

LineCases cases() {
    LineCases l;
    auto add = [&](Case c) { l.cases.push_back(std::move(c)); };
    Case search = op("SearchCard", "", budget(0), false);
    search.failures.push_back(kNoEcho401);
    add(search);
    add(op("RWGetSerialNumber", "", reads(202, 1), false));
    add(op("RWLoadPassword", "A;01;FFFFFFFFFFFF", budget(0), false));
    add(op("RWReadBlock", "04;A", budget()));
    add(op("RWWriteBlock", "06;A;000102030405060708090A0B0C0D0E0F", budget(0)));
    add(op("RWWriteValue", "05;A;E8030000", budget(0)));
    Case value = op("RWReadValue", "05;A", budget());
    value.before.push_back({"RWWriteValue", "05;A;E8030000"});
    add(value);
    Case inc = op("RWIncrement", "05;A;64000000", budget(0));
    inc.before.push_back({"RWWriteValue", "05;A;E8030000"});
    add(inc);
    Case dec = op("RWDecrement", "05;A;64000000", budget(0));
    dec.before.push_back({"RWWriteValue", "05;A;E8030000"});
    add(dec);
    add(op("RWWriteBlock3200", "06;A;0A0B0C0D;X;NAME", budget(0)));
    Case read3200 = op("RWReadBlock3200", "06;A", budget());
    read3200.before.push_back({"RWWriteBlock3200", "06;A;0A0B0C0D;X;NAME"});
    add(read3200);
    add(op("RWModifyPwd", "01;A;FFFFFFFFFFFF", budget(2)));
    // Read, then write: a budget each.
    add(op("RWWriteMoney618", "01;A;000500", budget() + budget(0)));
    add(op("RWSetPeriod618", "01;A;270101", budget() + budget(0)));
    add(op("RWSetCardType618", "01;A;12", budget() + budget(0)));
    return l;
}

}  // namespace

ORVI_FAULT_LINE(reader401) { return cases(); }

}  // namespace orvi::fault
