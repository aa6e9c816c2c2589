// Terminal 618 through the exported functions against the simulated
// terminal: over a pseudo-terminal (the serial path, CollectAll on the
// worker thread) and behind the simulated converter on loopback TCP, per
// call and over the standing link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/pos618/model618.h"
#include "sim/serve.h"
#include "tests/unit/pos618_fixture.h"
#include "tests/support/line_fixture.h"

namespace orvi {
namespace {

using test618::expectedFile;
using test618::readFile;
using Model = sim::Pos618Model;
using Buffer = host::RequestBuffer;
namespace fs = std::filesystem;

using Pos618Integration = test::LineFixture<Model, 618, 8>;

// Even with a reply dropped by the model, CollectAll returns 105, all 500 records reach the file
// and the read pointer reaches 500.
TEST_F(Pos618Integration, OverAPseudoTerminal) {
    Model::Options o;
    o.records = 500;
    o.dropReply = 150;  // one packet lost on the way: rejected, sent again
    auto model = std::make_shared<Model>(o);
    sim::PtyServer pty(model);
    ASSERT_TRUE(test::startPty(pty, kPort));
    Buffer open("008", "", "9600");
    ASSERT_EQ(OpenComm(open.raw, 618), 105);
    // The buffer's text also carries the status, as decimal text.
    EXPECT_EQ(open.text(), "105");

    Buffer search("008", "001", "");
    EXPECT_EQ(SearchCtrl(search.raw, 618), 105);
    Buffer count("008", "001", "");
    EXPECT_EQ(GetNewRecordCount(count.raw, 618), 105);
    // The count comes back as five digits and a semicolon: 500 becomes 00500;.
    EXPECT_EQ(count.text(), "00500;");

    const fs::path file = dir / "all.txt";
    Buffer all("008", "001", file.string());
    // For this type, CollectAll answers 105 instead of a status that carries the record count.
    EXPECT_EQ(CollectAll(all.raw, 618), 105);
    EXPECT_EQ(readFile(file), expectedFile(0, 500, 1, true));
    EXPECT_EQ(model->station(1).readPointer, 500u);

    Buffer set("008", "001", "45");
    EXPECT_EQ(SetInterval(set.raw, 618), 105);
    Buffer get("008", "001", "");
    EXPECT_EQ(GetInterval(get.raw, 618), 105);
    // The interval set as 45 reads back padded to three digits, as 045;.
    EXPECT_EQ(get.text(), "045;");

    Buffer close("008", "", "");
    EXPECT_EQ(CloseComm(close.raw, 618), 105);
}

TEST_F(Pos618Integration, ConverterOnLoopback) {
    Model::Options o;
    o.records = 40;
    o.blacklist = 30;
    auto model = std::make_shared<Model>(o);
    sim::TcpServer server(model);
    ASSERT_TRUE(server.start());
    const int port = server.port();

    // These buffers take numeric port and address values. Port 0 together with an IP address and
    // TCP port sends the call through the converter.
    Buffer menu(0, 1, "7;880", "127.0.0.1", port);
    EXPECT_EQ(DownloadMenuPriceEx(menu.raw, 618), 105);
    Buffer prices(0, 1, "", "127.0.0.1", port);
    EXPECT_EQ(UploadMenuPriceEx(prices.raw, 618), 105);
    // Item 7 priced at 880 reads back as 07;000880;|. If every entry takes 11 characters like this
    // one, offset 66 is the seventh entry.
    EXPECT_EQ(prices.text().substr(66, 11), "07;000880;|");

    Buffer batch(0, 1, "", "127.0.0.1", port);
    // With 30 blacklisted cards, the batch call returns the first 25 (status 225).
    // UploadAllBlackListEx writes all 30 to the file at 9 bytes each, 270 in all.
    EXPECT_EQ(UploadBlackList25Ex(batch.raw, 618), 225);
    const fs::path cards = dir / "cards.txt";
    Buffer list(0, 1, cards.string(), "127.0.0.1", port);
    EXPECT_EQ(UploadAllBlackListEx(list.raw, 618), 105);
    EXPECT_EQ(readFile(cards).size(), 30u * 9);

    const fs::path c20 = dir / "c20.txt";
    Buffer collect(0, 1, c20.string(), "127.0.0.1", port);
    // Collect20 takes all 40 records in one call here (status 240), and it also fills the buffer
    // text.
    EXPECT_EQ(Collect20(collect.raw, 618), 240);
    EXPECT_EQ(readFile(c20), expectedFile(0, 40, 1, true));
    EXPECT_EQ(collect.text().size(), 17u * 58);
}

TEST_F(Pos618Integration, StandingLinkBlocks) {
    Model::Options o;
    o.records = 30;
    o.block = 12;
    auto model = std::make_shared<Model>(o);
    sim::TcpServer server(model);
    ASSERT_TRUE(server.start());
    Buffer c(0, 1, "", "127.0.0.1", server.port());
    ASSERT_EQ(ConnectEx(c.raw, 618), 105);
    std::string all;
    // With a block size of 12 over 30 records, the calls return 12, 12 and 6 records, and a fourth
    // call with none left answers 200. The pieces joined together equal the whole set.
    for (int expected : {212, 212, 206, 200}) {
        const fs::path file = dir / ("block" + std::to_string(expected) + ".txt");
        Buffer b(0, 1, file.string());
        EXPECT_EQ(UploadRecord10(b.raw, 618), expected);
        all += readFile(file);
    }
    EXPECT_EQ(all, expectedFile(0, 30, 1, false));
    EXPECT_EQ(DisConnectEx(c.raw, 618), 105);
    Buffer after(0, 1, (dir / "x.txt").string());
    EXPECT_EQ(UploadRecord10(after.raw, 618), 104);  // serial now, port 0
}

// Calls of the type at the same time on two serial ports and a converter:
// no call waits for another's port and every file is complete.
TEST_F(Pos618Integration, ReadOutsAtOnce) {
    // Each port gets its own model, so files and read pointers can be checked one by one. Index 0
    // and 1 are the ptys on ports 11 and 12, and index 2 is the converter.
    Model::Options o;
    o.records = 150;
    std::vector<std::shared_ptr<Model>> models;
    std::vector<std::unique_ptr<sim::PtyServer>> ptys;
    for (int port : {11, 12}) {
        models.push_back(std::make_shared<Model>(o));
        ptys.push_back(std::make_unique<sim::PtyServer>(models.back()));
        ASSERT_TRUE(test::startPty(*ptys.back(), port));
        ASSERT_TRUE(test::openPort(port, 618));
    }
    models.push_back(std::make_shared<Model>(o));
    sim::TcpServer server(models.back());
    ASSERT_TRUE(server.start());

    std::vector<Buffer> buffers;
    buffers.emplace_back(11, 1, (dir / "a.txt").string());
    buffers.emplace_back(12, 1, (dir / "b.txt").string());
    buffers.emplace_back(0, 1, (dir / "c.txt").string(), "127.0.0.1", server.port());
    int status[3] = {};
    std::vector<std::thread> threads;
    // Each thread uses its own buffer and writes only its own slot of status, chosen by i, which
    // is captured by value.
    for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { status[i] = UploadRecordEx(buffers[i].raw, 618); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(status[i], 105) << i;
        EXPECT_EQ(readFile(dir / std::string(1, static_cast<char>('a' + i)).append(".txt")), expectedFile(0, 150, 1, true));
        EXPECT_EQ(models[static_cast<size_t>(i)]->station(1).readPointer, 150u);
    }
    // Only the two serial ports were opened, so only they are closed.
    for (int port : {11, 12}) {
        Buffer close(port, 0, "");
        CloseComm(close.raw, 618);
    }
}

}  // namespace
}  // namespace orvi
