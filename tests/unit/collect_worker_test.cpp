/*
 * Checks runCollect, which runs a driver's collect method on a worker thread for a serial request
 * and copies back only the text. For a converter request it calls the method directly, and when no
 * worker can start it reports that without calling the driver. The rest checks RecordFileWriter
 * and openSystemFile: lines reach disk as written, an existing named file is emptied, and default
 * names step past taken files. Commit syncs only unsynced writes and keeps a failure, and the open
 * modes tell an existing name apart from other errors.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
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
        // recordsStatus(3) is the 203 the tests below expect.
        return recordsStatus(3);
    }
};

TEST(CollectWorker, SerialRunsOnTheWorkerAndCopiesTheTextBack) {
    fake::FakeScope f;
    EchoCollector d;
    Buffer b(1, 1, "name.txt");
    Request rb = b.request();
    // A request without an address runs on one worker. Its text comes back, but raw[0] stays '0'
    // because only the text is copied.
    EXPECT_EQ(runCollect(d, &DeviceDriver::Collect, rb, 2000), 203);
    EXPECT_EQ(f->workersRun(), 1);
    EXPECT_EQ(b.text(), "100% of 3 records -> file.txt");
    EXPECT_EQ(b.raw[0], '0');
}

TEST(CollectWorker, ConverterRunsDirectly) {
    fake::FakeScope f;
    EchoCollector d;
    // An address and a port make a converter request: no worker runs, and the driver writes into
    // the caller's own buffer.
    Buffer b(1, 1, "", "127.0.0.1", 4001);
    Request rb = b.request();
    EXPECT_EQ(runCollect(d, &DeviceDriver::Collect, rb, 2000), 203);
    EXPECT_EQ(f->workersRun(), 0);
    EXPECT_EQ(b.raw[0], '9');  // the caller's own buffer
}

TEST(CollectWorker, ThreadNotStartedGives110AndLeavesTheBuffer) {
    fake::FakeScope f;
    // When no worker can start, the answer is kWorkerNotStarted, the driver is never called and
    // the text is left as given.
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
    // Type 618 is unknown to Collect, and CollectAll answers not supported for 2000.
    EXPECT_EQ(Collect(b.raw, 618), kUnknownType);
    EXPECT_EQ(CollectAll(b.raw, 2000), kNotSupported);
}

// Without a FakeScope the system platform starts a real thread, and the copied text is the same.
TEST(CollectWorker, RealThreadOnTheSystemPlatform) {
    EchoCollector d;
    Buffer b(1, 1);
    Request rb = b.request();
    EXPECT_EQ(runCollect(d, &DeviceDriver::Collect, rb, 2000), 203);
    EXPECT_EQ(b.text(), "100% of 3 records -> file.txt");
}

using test::readFile;

// Each writeLine is on disk as soon as it returns, written in text mode. Leaving the scope closes
// the first writer, and a second writer on the same path empties the file.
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

// Default names are taken only when free; a name the host gives is
// emptied as before.
TEST(RecordFile, DefaultNamesNeverReplaceAFile) {
    // Default names are relative, so the test works inside its own directory. The pre-made file
    // already holds the first default name, so three writers get -1, -2 and -3. A writer then
    // given the -1 name explicitly empties that file.
    fake::FakeScope f;
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "orvi_default_names";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    { std::ofstream("20261211093015.txt", std::ios::binary) << "kept\n"; }
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        RecordFileWriter w;
        ASSERT_TRUE(w.openOrDefault(""));
        EXPECT_TRUE(w.writeLine("line\n"));
        names.push_back(w.name());
    }
    RecordFileWriter named;
    EXPECT_TRUE(named.openOrDefault("20261211093015-1.txt"));
    EXPECT_EQ(named.name(), "20261211093015-1.txt");
    named.close();
    // Both files are read before leaving the directory, and the directory is removed before the
    // comparisons.
    const std::string kept = test::readFile("20261211093015.txt"), emptied = test::readFile("20261211093015-1.txt");
    std::filesystem::current_path(before);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(names, (std::vector<std::string>{"20261211093015-1.txt", "20261211093015-2.txt", "20261211093015-3.txt"}));
    EXPECT_EQ(kept, "kept\n");
    EXPECT_EQ(emptied, "");
}

// Commit syncs only when something was written since the last sync. The event log shows one Sync
// for a and b, none for the repeated commit, one failed Sync after c, and none for the commit
// after the failure, which stays false. The synced content stays a and b.
TEST(RecordFile, CommitSyncsWhatWasWrittenAndReportsAFailedSync) {
    using Event = fake::FakePlatform::FileEvent;
    fake::FakeScope f;
    const std::string path = ::testing::TempDir() + "orvi_commit_test.txt";
    {
        RecordFileWriter w(path);
        EXPECT_TRUE(w.commit());  // nothing written, nothing to sync
        EXPECT_TRUE(w.writeLine("a\n"));
        EXPECT_TRUE(w.writeLine("b\n"));
        EXPECT_EQ(f->syncedContent(path), "");
        EXPECT_TRUE(w.commit());
        EXPECT_TRUE(w.commit());
        EXPECT_EQ(f->syncedContent(path), "a\nb\n");
        f->failFileSyncs(true);
        EXPECT_TRUE(w.writeLine("c\n"));
        EXPECT_FALSE(w.commit());
        EXPECT_TRUE(w.failed());
        f->failFileSyncs(false);
        EXPECT_FALSE(w.commit()) << "a failed sync stays failed";
    }
    std::vector<Event::Kind> kinds;
    for (const Event& e : f->fileEvents()) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<Event::Kind>{Event::Open, Event::Write, Event::Write, Event::Sync, Event::Write,
                                                Event::Sync, Event::Close}));
    EXPECT_EQ(f->syncedContent(path), "a\nb\n");
    // Lines closed on before a sync are not committed.
    RecordFileWriter w(path);
    EXPECT_TRUE(w.writeLine("d\n"));
    w.close();
    // A writer closed before any commit cannot commit what it wrote.
    EXPECT_FALSE(w.commit());
    std::remove(path.c_str());
}

// CreateNew creates the file and reports FileError::None, then refuses the same name with Exists.
// CreateOrEmpty opens the file emptied, and a missing directory gives Other. Sync can be repeated.
TEST(RecordFile, SystemFilesSyncAndCreateNewRefusesAnExistingName) {
    const std::string path = ::testing::TempDir() + "orvi_system_file_test.txt";
    std::remove(path.c_str());
    plat::FileError e = plat::FileError::Other;
    auto file = plat::openSystemFile(path, plat::FileMode::CreateNew, &e);
    ASSERT_TRUE(file);
    EXPECT_EQ(e, plat::FileError::None);
    EXPECT_TRUE(file->write("x\n", 2));
    EXPECT_TRUE(file->sync());
    EXPECT_TRUE(file->sync());
    EXPECT_TRUE(file->close());
    EXPECT_FALSE(plat::openSystemFile(path, plat::FileMode::CreateNew, &e));
    EXPECT_EQ(e, plat::FileError::Exists);
    EXPECT_TRUE(plat::openSystemFile(path, plat::FileMode::CreateOrEmpty, &e));
    EXPECT_EQ(test::readFile(path), "");
    std::remove(path.c_str());
    EXPECT_FALSE(plat::openSystemFile(::testing::TempDir() + "no-such-dir/x.txt", plat::FileMode::CreateNew, &e));
    EXPECT_EQ(e, plat::FileError::Other);
}

// A never-opened writer refuses lines, and its close returns 1. /dev/full, where it opens, refuses
// the write.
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

// The given fields are joined in order, those after the first padded to two digits, then .txt is
// added. Without fields, the platform's local time is used, here the fake's.
TEST(RecordFile, DefaultNameFromTheLocalTime) {
    EXPECT_EQ(defaultRecordFileName({2026, 3, 9, 7, 5, 1}), "20260309070501.txt");
    fake::FakeScope f;
    f->setLocalTime({2027, 12, 31, 23, 59, 58});
    EXPECT_EQ(defaultRecordFileName(), "20271231235958.txt");
}

}  // namespace
}  // namespace orvi
