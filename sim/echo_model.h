// A 2-wire adapter's local echo in front of a device: every byte the host
// sends comes straight back to it, then the device answers.
#pragma once

#include <memory>

#include "sim/device_model.h"

namespace orvi::sim {

class EchoingLine final : public DeviceModel {
public:
    explicit EchoingLine(std::shared_ptr<DeviceModel> device) : device_(std::move(device)) {}
    void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) override {
        out.reply(bytes, n, 0);
        device_->onBytes(bytes, n, parity, out);
    }
    void onConnect() override { device_->onConnect(); }
    std::span<const SwitchDoc> switches() const override { return device_->switches(); }

private:
    std::shared_ptr<DeviceModel> device_;
};

}  // namespace orvi::sim
