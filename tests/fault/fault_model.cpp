/*
 * Wraps a device model so each reply it sends reaches the host through FaultModel::reply: onBytes
 * hands the inner model a Sink that routes replies there and passes closes straight on. Once
 * armed, each reply is recorded, and only the one whose index equals the variant's reply is
 * faulted. After a kStop every later reply is still recorded but withheld. afterHostBytes runs
 * once the inner model has handled each host write.
 */
#include "fault_model.h"

namespace orvi::fault {

class FaultModel::Sink : public sim::ReplySink {
public:
    Sink(FaultModel& m, sim::ReplySink& out) : m_(m), out_(out) {}
    void reply(const uint8_t* bytes, size_t n, uint32_t delayMs) override { m_.reply(out_, bytes, n, delayMs); }
    void close(uint32_t delayMs) override { out_.close(delayMs); }

private:
    FaultModel& m_;
    sim::ReplySink& out_;
};

FaultModel::FaultModel(std::shared_ptr<sim::DeviceModel> inner, const Variant* fault)
    : inner_(std::move(inner)), hasFault_(fault != nullptr), fault_(fault ? *fault : Variant{}) {}

void FaultModel::onBytes(const uint8_t* bytes, size_t n, sim::Parity parity, sim::ReplySink& out) {
    Sink sink(*this, out);
    inner_->onBytes(bytes, n, parity, sink);
    if (afterHostBytes) afterHostBytes();
}

void FaultModel::reply(sim::ReplySink& out, const uint8_t* bytes, size_t n, uint32_t delayMs) {
    if (!armed_) {
        out.reply(bytes, n, delayMs);
        return;
    }
    // Indexes count armed replies only, so reply 0 is the first reply after arm(true).
    const size_t index = replies_.size();
    replies_.emplace_back(bytes, bytes + n);
    if (silent_) {
        ++silenced_;
        return;
    }
    if (!hasFault_ || index != fault_.reply) {
        out.reply(bytes, n, delayMs);
        return;
    }
    switch (fault_.fault) {
        case kCut:
        case kStop:
            // An at of 0 sends none of the reply, and an at past its end sends it whole.
            if (fault_.at > 0) out.reply(bytes, fault_.at < n ? fault_.at : n, delayMs);
            silent_ = fault_.fault == kStop;
            break;
        case kChange: {
            Bytes changed(bytes, bytes + n);
            if (fault_.at < n) changed[fault_.at] ^= fault_.mask;
            out.reply(changed.data(), changed.size(), delayMs);
            break;
        }
        case kRepeat:
            out.reply(bytes, n, delayMs);
            out.reply(bytes, n, delayMs);
            break;
        case kClose:
            if (fault_.at > 0) out.reply(bytes, fault_.at < n ? fault_.at : n, delayMs);
            out.close(delayMs);
            break;
    }
}

}  // namespace orvi::fault
