// The adapter layer around any serial port: applies the port options,
// finds out whether the driver keeps mark/space and emulates it with
// even/odd parity when not, and discards the local echo of a 2-wire
// adapter. The system ports and the fake ones share it.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace orvi::plat {

class AdaptedPort final : public SerialPort {
public:
    AdaptedPort(std::unique_ptr<SerialPort> inner, const PortOptions& options, std::string name);

    // Applies RS-485 and low latency, then sets mark and space and reads
    // them back to choose the parity way. "" or why the port refused an
    // option. Call after applySettings.
    std::string configure();
    const PortOptions& options() const { return options_; }
    const std::string& name() const { return name_; }

    bool applySettings(uint32_t baud) override;
    bool setQueueSizes(uint32_t input, uint32_t output) override { return inner_->setQueueSizes(input, output); }
    bool setTimeouts() override { return inner_->setTimeouts(); }
    void setParity(Parity parity) override;
    void purge() override { inner_->purge(); }
    uint32_t queued() override { return inner_->queued(); }
    uint32_t read(uint8_t* buffer, uint32_t n) override { return inner_->read(buffer, n); }
    uint32_t write(const uint8_t* bytes, uint32_t n) override;
    bool readOneByte(uint8_t& byte, uint32_t timeoutMs) override { return inner_->readOneByte(byte, timeoutMs); }
    bool waitQueued(uint32_t n, uint64_t deadlineMs) override { return inner_->waitQueued(n, deadlineMs); }
    bool close() override { return inner_->close(); }
    std::optional<Parity> readBackParity() override { return inner_->readBackParity(); }
    void drain() override { inner_->drain(); }
    std::string setRs485(const Rs485& settings) override { return inner_->setRs485(settings); }
    std::string setLowLatency() override { return inner_->setLowLatency(); }
    std::string queryRs485() override { return inner_->queryRs485(); }
    std::string queryLowLatency() override { return inner_->queryLowLatency(); }
    ParityWay parityWay() const override { return way_; }
    PortFault takeFault() override;

    // The parity that puts `ninth` (true: mark) as the parity bit of `byte`.
    static Parity emulationFor(uint8_t byte, bool ninth);

private:
    bool keeps(Parity p);
    uint32_t writeEmulated(const uint8_t* bytes, uint32_t n);
    bool discardEcho(const uint8_t* bytes, uint32_t n);

    std::unique_ptr<SerialPort> inner_;
    PortOptions options_;
    std::string name_;
    uint32_t baud_ = 9600;
    ParityWay way_ = ParityWay::Native;
    Parity asked_ = Parity::None;  // what the line asked for
    Parity wire_ = Parity::None;   // what the port holds
    PortFault fault_;
};

}  // namespace orvi::plat
