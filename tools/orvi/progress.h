// Progress of a long collection, from the record file growing line by line
// (the library flushes every line): records so far, rate and time left, on
// stderr. On a terminal one line is redrawn; otherwise a line is printed
// every second.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace orvi::cli {

class CollectionProgress {
public:
    // Watches `file` (removed first, so that an old file is not counted)
    // until stop(); expected: the records the device holds (0: unknown).
    CollectionProgress(std::string file, size_t expected);
    ~CollectionProgress();
    CollectionProgress(const CollectionProgress&) = delete;
    CollectionProgress& operator=(const CollectionProgress&) = delete;
    // Stops watching and ends the progress line.
    void stop();

    // "423 of 1000 records, 210 records/s, about 3 s left"
    static std::string describe(size_t records, size_t expected, double seconds);

private:
    void run();
    size_t countLines();

    std::string file_;
    size_t expected_;
    std::atomic<bool> stop_{false};
    bool terminal_;
    uint64_t offset_ = 0;
    size_t lines_ = 0;
    std::thread thread_;
};

}  // namespace orvi::cli
