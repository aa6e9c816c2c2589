#include "sim/converter.h"

#include <vector>

namespace orvi::sim {

namespace {

// The control packet FF FF FF 15 m: the converter's own copy, never the
// host's, so that a wrong byte on the host's side shows.
constexpr uint8_t kPrefix[4] = {0xFF, 0xFF, 0xFF, 0x15};

Parity parityOf(uint8_t mode) { return mode == 0x01 ? Parity::Mark : mode == 0x02 ? Parity::Space : Parity::None; }

}  // namespace

void ConverterModel::onConnect() {
    mode_ = Parity::None;
    heldCount_ = 0;
    inner_->onConnect();
}

void ConverterModel::onBytes(const uint8_t* bytes, size_t n, Parity, ReplySink& out) {
    std::vector<uint8_t> pass;
    auto flush = [&] {
        if (!pass.empty()) inner_->onBytes(pass.data(), pass.size(), mode_, out);
        pass.clear();
    };
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        if (heldCount_ < 4) {
            if (b == kPrefix[heldCount_]) {
                held_[heldCount_++] = b;
                continue;
            }
            // Not a control packet after all: the held bytes are data.
            pass.insert(pass.end(), held_, held_ + heldCount_);
            heldCount_ = 0;
            if (b == kPrefix[0]) {
                held_[heldCount_++] = b;
                continue;
            }
            pass.push_back(b);
            continue;
        }
        // Fifth byte: the mode.
        flush();
        mode_ = parityOf(b);
        heldCount_ = 0;
    }
    // A chunk that ends in FF (a frame's check byte, say) is data: the
    // library sends its control packets whole, so only the complete prefix
    // waits for its mode byte.
    if (heldCount_ > 0 && heldCount_ < 4) {
        pass.insert(pass.end(), held_, held_ + heldCount_);
        heldCount_ = 0;
    }
    flush();
}

}  // namespace orvi::sim
