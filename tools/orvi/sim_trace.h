// A model's exchange in the library's trace format (`orvi sim --trace`):
// what the host sent ("->", with the parity it came with) and what the
// model answers ("<-", with its delay), one session per connection. Kept
// with the tool: the simulators themselves do not see the transport layer.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sim/device_model.h"
#include "transport/trace.h"

namespace orvi::sim {

class TracingModel : public DeviceModel {
public:
    TracingModel(std::shared_ptr<DeviceModel> inner, int type) : inner_(std::move(inner)), type_(type) {}

    void onConnect() override {
        std::lock_guard<std::mutex> hold(lock_);
        connect();
    }

    void onBytes(const uint8_t* bytes, size_t n, Parity parity, ReplySink& out) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!session_) connect();
        session_->bytes(true, bytes, n, parityName(parity));
        struct Logged : ReplySink {
            trace::Session& s;
            ReplySink& next;
            Logged(trace::Session& session, ReplySink& sink) : s(session), next(sink) {}
            void reply(const uint8_t* b, size_t count, uint32_t delayMs) override {
                const std::string note = "in " + std::to_string(delayMs) + " ms";
                s.bytes(false, b, count, nullptr, note.c_str());
                next.reply(b, count, delayMs);
            }
            void close(uint32_t delayMs) override { next.close(delayMs); }
        } logged(*session_, out);
        inner_->onBytes(bytes, n, parity, logged);
    }

    std::span<const SwitchDoc> switches() const override { return inner_->switches(); }

private:
    // A new session; the caller holds lock_.
    void connect() {
        session_.reset();
        session_ = std::make_unique<trace::Session>("sim type " + std::to_string(type_) + " connection " +
                                                    std::to_string(++connections_));
        inner_->onConnect();
    }
    static const char* parityName(Parity p) {
        return p == Parity::Mark ? "mark" : p == Parity::Space ? "space" : nullptr;
    }
    std::shared_ptr<DeviceModel> inner_;
    int type_;
    // One model may be served on several threads (a converter and a pty).
    std::mutex lock_;
    int connections_ = 0;
    std::unique_ptr<trace::Session> session_;
};

}  // namespace orvi::sim
