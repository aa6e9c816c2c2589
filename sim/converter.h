// The simulated serial-to-Ethernet converter's handling of its TCP stream.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/device_model.h"

namespace orvi::sim {

// The converter's view of a TCP stream: the control packets FF FF FF 15 m
// switch its serial side to mark (01), space (02) or no parity (00) and are
// not passed on; every other byte goes to the model with the mode in force.
class ConverterModel : public DeviceModel {
public:
    explicit ConverterModel(std::shared_ptr<DeviceModel> inner) : inner_(std::move(inner)) {}
    void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) override;
    void onConnect() override;
    Parity mode() const { return mode_; }
    DeviceModel& inner() { return *inner_; }

private:
    std::shared_ptr<DeviceModel> inner_;
    Parity mode_ = Parity::None;
    uint8_t held_[5] = {};
    size_t heldCount_ = 0;
};

}  // namespace orvi::sim
