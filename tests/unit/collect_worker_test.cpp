#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "api/library.h"
#include "testkit/fake_scope.h"
#include "test_buffer.h"
#include "transport/record_file.h"
#include "tests/support/files.h"

namespace orvi {
namespace {

using test::Buffer;

// A driver whose collection leaves a known text and status.
struct EchoCollector : DeviceDriver {
    int calls = 0;
    Status Collect(Request& rb) override {
        ++calls;
        rb.setText("100% of 3 records -> file.txt");
        rb.raw()[0] = '9';  // not copied back: only the text is
        return recordsStatus(3);
    }
};

TEST(CollectWorker, SerialRunsOnTheWorkerAndCopiesTheTextBack) {
    fake::FakeScope f;
    EchoCollector d;
    Buffer b(1, 1, "name.txt");
    Request rb = b.request();
    EXPECT_EQ(runCollect(d, &DeviceDriver::Collect, rb, 2000), 203);
    EXPECT_EQ(f->workersRun(), 1);
    EXPECT_EQ(b.text(), "100% of 3 records -> file.txt");
    EXPECT_EQ(b.raw[0], '0');
}

TEST(CollectWorker, ConverterRunsDirectly) {
    fake::FakeScope f;
    EchoCollector d;
    Buffer b(1, 1, "", "127.0.0.1", 4001);
    Request rb = b.request();
    EXPECT_EQ(runCollect(d, &DeviceDriver::Collect, rb, 2000), 203);
    EXPECT_EQ(f->workersRun(), 0);
    EXPECT_EQ(b.raw[0], '9');  // the caller's own buffer
}

TEST(CollectWorker, ThreadNotStartedGives110AndLeavesTheBuffer) {
    fake::FakeScope f;
    f->failWorkers(true);
    EchoCollector d;
    Buffer b(1, 1, "name.txt");
    Request rb = b.request();
    EXPECT_EQ(runCollect(d, &DeviceDriver::Collect, rb, 2000), kWorkerNotStarted);
    EXPECT_EQ(d.calls, 0);
    EXPECT_EQ(b.text(), "name.txt");
}

TEST(CollectWorker, ExportsServeTheirTypes) {
    fake::FakeScope f;
    Buffer b(1, 1);
    EXPECT_EQ(Collect(b.raw, 618), kUnknownType);
    EXPECT_EQ(CollectAll(b.raw, 2000), kNotSupported);
}

TEST(CollectWorker, RealThreadOnTheSystemPlatform) {
    EchoCollector d;
    Buffer b(1, 1);
    Request rb = b.request();
    EXPECT_EQ(runCollect(d, &DeviceDriver::Collect, rb, 2000), 203);
    EXPECT_EQ(b.text(), "100% of 3 records -> file.txt");
}

using test::readFile;

TEST(RecordFile, WritesFlushedLinesAndEmptiesExistingFiles) {
    const test::TempDir tmp("orvi-record");
    const std::string path = tmp.file("records.txt");
#if defined(_WIN32)
    const std::string eol = "\r\n";  // text mode stores the platform's line end
#else
    const std::string eol = "\n";
#endif
    {
        RecordFileWriter w(path);
        ASSERT_TRUE(w.isOpen());
        EXPECT_TRUE(w.writeLine("first 100%s\n"));
        EXPECT_EQ(readFile(path), "first 100%s" + eol);  // on disk at once
        EXPECT_TRUE(w.writeLine("second\n"));
    }
    EXPECT_EQ(readFile(path), "first 100%s" + eol + "second" + eol);
    RecordFileWriter again(path);
    EXPECT_EQ(readFile(path), "");
}

TEST(RecordFile, FailuresAreReported) {
    RecordFileWriter closed;
    EXPECT_FALSE(closed.writeLine("x\n"));
    EXPECT_EQ(closed.close(), 1);
    RecordFileWriter bad("/nonexistent-dir/x.txt");
    EXPECT_FALSE(bad.isOpen());
    RecordFileWriter full("/dev/full");
    if (full.isOpen()) {
        EXPECT_FALSE(full.writeLine("a line that cannot be stored\n"));
    }
}

TEST(RecordFile, DefaultNameFromTheLocalTime) {
    EXPECT_EQ(defaultRecordFileName({2026, 3, 9, 7, 5, 1}), "20260309070501.txt");
    fake::FakeScope f;
    f->setLocalTime({2027, 12, 31, 23, 59, 58});
    EXPECT_EQ(defaultRecordFileName(), "20271231235958.txt");
}

}  // namespace
}  // namespace orvi
