// A record file whose every write and whose close are checked: for the
// collections that tell the device to release its records once they are
// stored, and must not do so when a line or the close failed.
#pragma once

#include <cstdio>
#include <string>

namespace orvi {

class CheckedRecordFile {
public:
    CheckedRecordFile() = default;
    ~CheckedRecordFile() { close(); }
    CheckedRecordFile(const CheckedRecordFile&) = delete;
    CheckedRecordFile& operator=(const CheckedRecordFile&) = delete;

    // Creates (or empties) the file in text mode; false when it cannot.
    bool open(const std::string& name) {
        close();
        failed_ = false;
        if (name.empty()) return false;
        stream_ = std::fopen(name.c_str(), "w");
        return stream_ != nullptr;
    }
    // Writes the text as it is and flushes; false (and failed() from then
    // on) when not open or when the write or the flush fails.
    bool writeLine(const char* text) {
        if (!stream_ || std::fputs(text, stream_) < 0 || std::fflush(stream_) != 0) failed_ = true;
        return !failed_;
    }
    // Flushes and closes; false when a write before or the close failed.
    bool close() {
        if (stream_) {
            if (std::fflush(stream_) != 0) failed_ = true;
            if (std::fclose(stream_) != 0) failed_ = true;
            stream_ = nullptr;
        }
        return !failed_;
    }
    bool isOpen() const { return stream_ != nullptr; }
    bool failed() const { return failed_; }

private:
    std::FILE* stream_ = nullptr;
    bool failed_ = false;
};

}  // namespace orvi
