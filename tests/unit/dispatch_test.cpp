#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/catalogue.h"
#include "api/library.h"
#include "platform/fake/fake_platform.h"

namespace orvi {
namespace {

struct Buffer {
    char raw[Request::kSize];
    Buffer() { std::memset(raw, 0, sizeof raw); }
};

TEST(Dispatch, GetDllVerLabels) {
    fake::FakeScope f;
    Buffer b;
    EXPECT_EQ(GetDllVer(b.raw, 2100), 105);
    EXPECT_STREQ(b.raw + 6, "QM000A00 - QM110A03\n");
    EXPECT_EQ(GetDllVer(b.raw, 618), 101);
}

}  // namespace
}  // namespace orvi
