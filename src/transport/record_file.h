// RecordFileWriter: the text file a collection writes, one line per record.
#pragma once

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace orvi {

class RecordFileWriter {
public:
    RecordFileWriter() = default;
    explicit RecordFileWriter(const std::string& name) { open(name); }
    virtual ~RecordFileWriter() { close(); }
    RecordFileWriter(const RecordFileWriter&) = delete;
    RecordFileWriter& operator=(const RecordFileWriter&) = delete;

    // Creates (or empties) the file in text mode; 1 when open.
    int open(const std::string& name);
    // Writes the text as it is and flushes; false when not open or when
    // the write or the flush fails.
    bool writeLine(const char* text);
    // Flushes and closes; always 1.
    int close();
    bool isOpen() const { return stream_ != nullptr; }
    // A write, flush or the close of the file since it was opened failed:
    // what the file holds is not every line written (a collection must not
    // let the device release its records then).
    bool failed() const { return failed_; }

private:
    std::FILE* stream_ = nullptr;
    bool failed_ = false;
};

// "%04d%02d%02d%02d%02d%02d.txt" of the local time.
std::string defaultRecordFileName(const plat::LocalTime& t);
std::string defaultRecordFileName();

}  // namespace orvi
