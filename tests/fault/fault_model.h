// A device model that passes everything to an inner model and does one
// fault to one of its replies: cuts it, changes a byte of it, or sends it
// twice. It keeps the replies the inner model sent.
#pragma once

#include <functional>
#include <memory>

#include "rig.h"

namespace orvi::fault {

class FaultModel : public sim::DeviceModel {
public:
    // fault null: every reply goes out as the inner model sends it.
    FaultModel(std::shared_ptr<sim::DeviceModel> inner, const Variant* fault);

    void onBytes(const uint8_t* bytes, size_t n, sim::Parity parity, sim::ReplySink& out) override;
    void onConnect() override { inner_->onConnect(); }
    std::span<const sim::SwitchDoc> switches() const override { return inner_->switches(); }

    // While disarmed, replies pass untouched and are not counted.
    void arm(bool on) { armed_ = on; }
    sim::DeviceModel& inner() { return *inner_; }
    const std::vector<Bytes>& replies() const { return replies_; }
    // Replies held back because the device had gone silent.
    size_t silenced() const { return silenced_; }
    // Called after the inner model took each write of the host.
    std::function<void()> afterHostBytes;

private:
    class Sink;
    void reply(sim::ReplySink& out, const uint8_t* bytes, size_t n, uint32_t delayMs);

    std::shared_ptr<sim::DeviceModel> inner_;
    bool hasFault_;
    Variant fault_;
    bool armed_ = false, silent_ = false;
    std::vector<Bytes> replies_;
    size_t silenced_ = 0;
};

}  // namespace orvi::fault
