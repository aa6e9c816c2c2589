/*
 * Checks the export catalogue and the dispatch in front of each export: ordinals and type masks,
 * and the unknown and unsupported answers per device type. It also checks that only the low 16
 * bits of a type count, the version labels, the socket layer at start-up and a null buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/catalogue.h"
#include "api/export_functions.h"
#include "api/library.h"
#include "testkit/fake_scope.h"
#include "test_buffer.h"

namespace orvi {
namespace {

using test::Buffer;

// Ordinals run upward from 1, skipping only kEmptyOrdinal, so 126 entries end at 127, which must
// equal kOrdinalCount. The served and unsupported masks of an entry never overlap, and just the
// Version, Socket and Beep kinds have no operation.
TEST(Catalogue, OrdinalsNamesAndShapes) {
    int n = 0;
    const ExportInfo* t = exportTable(&n);
    ASSERT_EQ(n, 126);
    for (int i = 0, expected = 1; i < n; ++i, ++expected) {
        if (expected == kEmptyOrdinal) ++expected;
        EXPECT_EQ(t[i].ordinal, expected) << t[i].name;
        EXPECT_EQ(t[i].served & t[i].unsupported, 0) << t[i].name;
        bool needsOp = t[i].kind != ExportKind::Version && t[i].kind != ExportKind::Socket &&
                       t[i].kind != ExportKind::Beep;
        EXPECT_EQ(operationOf(t[i].ordinal) != nullptr, needsOp) << t[i].name;
    }
    EXPECT_EQ(t[n - 1].ordinal, kOrdinalCount);
    EXPECT_EQ(findExportByOrdinal(kEmptyOrdinal), nullptr);
    EXPECT_EQ(findExport("Beep")->ordinal, 92);
    EXPECT_EQ(findExport("InitSocket")->ordinal, 111);
    // Every buffer-shaped export has a function: all but InitSocket and Beep.
    EXPECT_EQ(std::size(kExportFunctions), 124u);
}

// Every export and every type: 101 outside the catalogue row, 102 where the
// row lists the type as dispatched but unsupported.
TEST(Dispatch, AnswersUnknownAndUnsupportedPerCatalogue) {
    fake::FakeScope f;
    // These values, including 0, negatives and the 16-bit extremes, must answer kUnknownType from
    // each export function.
    const int16_t others[] = {0, -1, 1, 400, 2001, 32767, -32768};
    for (const auto& fn : kExportFunctions) {
        const ExportInfo* e = findExport(fn.name);
        ASSERT_NE(e, nullptr) << fn.name;
        for (int16_t type : kDeviceTypes) {
            if (e->serves(type)) continue;
            Buffer b(1, 1);
            int expected = e->dispatches(type) ? kNotSupported : kUnknownType;
            EXPECT_EQ(fn.fn(b.raw, type), expected) << fn.name << " type " << type;
        }
        for (int16_t type : others) {
            Buffer b(1, 1);
            EXPECT_EQ(fn.fn(b.raw, type), kUnknownType) << fn.name << " type " << type;
        }
    }
    EXPECT_EQ(InitSocket(401), kUnknownType);
    EXPECT_EQ(InitSocket(0), kUnknownType);
}

// 65536 + 2000 and 65536 × 7 + 2000 both act as type 2000: the version text, the unsupported
// SetWorkMode and InitSocket all behave as for 2000. SearchCard does not serve 2000 at all.
TEST(Dispatch, OnlyTheLow16BitsOfTheTypeCount) {
    fake::FakeScope f;
    Buffer b(1, 1);
    EXPECT_EQ(GetDllVer(b.raw, 65536 + 2000), kSuccess);
    EXPECT_EQ(b.text(), "QM000A00 - QM100A01\n");
    EXPECT_EQ(SetWorkMode(b.raw, 65536 * 7 + 2000), kNotSupported);
    EXPECT_EQ(SearchCard(b.raw, 2000), kUnknownType);
    EXPECT_EQ(InitSocket(65536 + 2000), kSuccess);
    EXPECT_TRUE(f->socketsInitialised());
}

// Served types give 105 with a label, 100 gives 105 with no text, and 618, 401 and 5400 give 101
// with the text left empty. 2600 and 2010 share one label.
TEST(Dispatch, GetDllVerLabels) {
    fake::FakeScope f;
    struct Case {
        int type;
        int status;
        const char* text;
    } cases[] = {
        {2000, 105, "QM000A00 - QM100A01\n"}, {2100, 105, "QM000A00 - QM110A03\n"},
        {2200, 105, "QM000A00 - QM120A00\n"}, {2300, 105, "QM000A00 - QM130A00\n"},
        {2600, 105, "QM000A00 - QM160A09\n"}, {2010, 105, "QM000A00 - QM160A09\n"},
        {30, 105, "QM000A00 - QM170A00\n"},   {60, 105, "QM000A00 - QM180A00\n"},
        {2201, 105, "QM000A00 - QM200A00\n"}, {2700, 105, "QM000A00 - QM210A00\n"},
        {100, 105, ""},                       {618, 101, ""},
        {401, 101, ""},                       {5400, 101, ""},
    };
    for (auto& c : cases) {
        Buffer b;
        EXPECT_EQ(GetDllVer(b.raw, c.type), c.status) << c.type;
        EXPECT_EQ(b.text(), c.text) << c.type;
    }
}

TEST(Dispatch, InitSocketReportsTheSocketLayer) {
    fake::FakeScope f;
    EXPECT_EQ(InitSocket(2600), kSuccess);
    f->failSocketInit(true);
    EXPECT_EQ(InitSocket(2600), kCommFailure);
}

// startupStep succeeds with no report while sockets start. When they fail, it returns false and
// reports kStartupFailureText exactly once.
TEST(Startup, SocketLayerFailureIsReported) {
    fake::FakeScope f;
    EXPECT_TRUE(startupStep());
    EXPECT_TRUE(f->startupReports.empty());
    f->failSocketInit(true);
    EXPECT_FALSE(startupStep());
    ASSERT_EQ(f->startupReports.size(), 1u);
    EXPECT_EQ(f->startupReports[0], kStartupFailureText);
}

// A null buffer gives kInvalidRequest only for a known type. For the unknown type 7, the type
// check answers first.
TEST(Dispatch, NullBufferIsAnInvalidRequest) {
    fake::FakeScope f;
    EXPECT_EQ(OpenComm(nullptr, 2000), kInvalidRequest);
    EXPECT_EQ(OpenComm(nullptr, 7), kUnknownType);
}

// For 618, OpenComm also writes its status into the text: 105 on success, 100 when port 0 fails.
TEST(Dispatch, OpenCommOf618WritesItsStatus) {
    fake::FakeScope f;
    Buffer b(3, 1, "9600");
    EXPECT_EQ(OpenComm(b.raw, 618), kSuccess);
    EXPECT_EQ(b.text(), "105");
    Buffer bad(0, 1, "9600");
    EXPECT_EQ(OpenComm(bad.raw, 618), kCommFailure);
    EXPECT_EQ(bad.text(), "100");
}

}  // namespace
}  // namespace orvi
