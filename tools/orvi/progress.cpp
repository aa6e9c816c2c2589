/*
 * Reports the progress of a collection on stderr from a background thread that, every 200 ms,
 * counts newline-ended records in a file written elsewhere. The constructor deletes any old file
 * and starts the thread. stop, also called by the destructor, sets stop_ and joins the thread.
 * countLines keeps offset_ and lines_ between calls, so each pass reads only the bytes added since
 * the last one. On a terminal one line is rewritten in place; otherwise a new line is printed once
 * a second.
 */
#include "tools/orvi/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace orvi::cli {

using Clock = std::chrono::steady_clock;

CollectionProgress::CollectionProgress(std::string file, size_t expected)
    : file_(std::move(file)), expected_(expected), terminal_(isatty(STDERR_FILENO) == 1) {
    std::error_code ec;
    // Removing a leftover file, with errors ignored, makes the count start at zero.
    std::filesystem::remove(file_, ec);
    thread_ = std::thread([this] { run(); });
}

CollectionProgress::~CollectionProgress() { stop(); }

void CollectionProgress::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string CollectionProgress::describe(size_t records, size_t expected, double seconds) {
    char buf[160];
    // For 500 of 2000 records after 10 s, the rate is 50, giving "500 of 2000 records, 50
    // records/s, about 30 s left".
    const double rate = seconds > 0 ? static_cast<double>(records) / seconds : 0;
    int n = expected ? std::snprintf(buf, sizeof buf, "%zu of %zu records", records, expected)
                     : std::snprintf(buf, sizeof buf, "%zu records", records);
    std::string s(buf, static_cast<size_t>(n));
    if (rate > 0) {
        std::snprintf(buf, sizeof buf, ", %.0f records/s", rate);
        s += buf;
        if (expected > records) {
            std::snprintf(buf, sizeof buf, ", about %.0f s left", static_cast<double>(expected - records) / rate);
            s += buf;
        }
    }
    return s;
}

size_t CollectionProgress::countLines() {
    std::ifstream in(file_, std::ios::binary);
    // Before the file exists, the last count is kept.
    if (!in) return lines_;
    in.seekg(0, std::ios::end);
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    if (size < offset_) offset_ = lines_ = 0;  // written anew
    in.seekg(static_cast<std::streamoff>(offset_));
    char buf[8192];
    // A short final chunk makes read fail but still sets gcount, so it is counted. The next call
    // resumes at offset_.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        const std::streamsize got = in.gcount();
        for (std::streamsize i = 0; i < got; ++i) lines_ += buf[i] == '\n';
        offset_ += static_cast<uint64_t>(got);
    }
    return lines_;
}

void CollectionProgress::run() {
    const auto start = Clock::now();
    auto lastLine = start;
    bool shown = false;
    while (!stop_) {
        // Sleeping first means the first report comes after 200 ms, and stop can wait that long
        // for the join.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - start).count();
        const size_t n = countLines();
        if (terminal_) {
            // \r returns to the line start, and \033[K clears whatever is left of the previous,
            // longer text.
            std::fprintf(stderr, "\r  collecting: %s\033[K", describe(n, expected_, seconds).c_str());
            shown = true;
        } else if (now - lastLine >= std::chrono::seconds(1)) {
            std::fprintf(stderr, "  collecting: %s\n", describe(n, expected_, seconds).c_str());
            lastLine = now;
        }
    }
    // Clears the rewritten line so later output starts on a clean line.
    if (shown) std::fprintf(stderr, "\r\033[K");
}

}  // namespace orvi::cli
