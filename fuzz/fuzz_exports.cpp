// Feeds arbitrary request buffers and device-type codes to every export, on
// the fake platform (no real port or network is ever touched: a fuzzed
// buffer can name any IP address). The device answers with fuzzed bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/catalogue.h"
#include "api/export_functions.h"
#include "api/library.h"
#include "testkit/fake_platform.h"

namespace {

using namespace orvi;

// Answers every write with the next chunk of the fuzz input.
class FuzzPeer : public sim::DeviceModel {
public:
    FuzzPeer(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void onBytes(const uint8_t*, size_t, plat::Parity, sim::ReplySink& out) override {
        if (pos_ >= size_) return;
        size_t n = 1 + data_[pos_++] % 40;
        uint32_t delay = pos_ < size_ ? data_[pos_++] % 8 : 0;
        if (n > size_ - pos_) n = size_ - pos_;
        out.reply(data_ + pos_, n, delay);
        pos_ += n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

fake::FakePlatform* gFake = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!gFake) {
        gFake = new fake::FakePlatform;
        plat::installPlatform(gFake);
    }
    if (size < 4) return 0;
    const size_t fnCount = std::size(kExportFunctions);
    const auto& fn = kExportFunctions[data[0] % fnCount];
    int32_t type = data[1] & 0x80 ? static_cast<int32_t>(data[2] | data[3] << 8 | (data[1] & 0x7F) << 16)
                                  : kDeviceTypes[data[2] % 14];
    data += 4;
    size -= 4;
    char buffer[Request::kSize];
    size_t take = size < sizeof buffer ? size : sizeof buffer;
    std::memcpy(buffer, data, take);
    std::memset(buffer + take, 0, sizeof buffer - take);
    auto peer = std::make_shared<FuzzPeer>(data + take, size - take);
    resetDrivers();
    gFake->listenAnywhere([&] { return peer; });
    Request rb(buffer);
    gFake->attachSerial(rb.comPort() ? rb.comPort() : 1, peer);
    char open[Request::kSize];
    std::memcpy(open, buffer, sizeof open);
    OpenComm(open, type);
    fn.fn(buffer, type);
    resetDrivers();
    return 0;
}
