// RecordFileWriter: the text file a collection writes, one line per record.
#pragma once

#include <memory>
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
    // As open(name); an empty name makes a new file named after the local
    // time that never replaces one that exists ("-1", "-2", ... before
    // ".txt" until the name is free). name() is the one used.
    int openOrDefault(const std::string& name);
    // Writes the text as it is; false when not open or when the write
    // fails.
    bool writeLine(const char* text);
    // Puts every line written so far on stable storage. Call it before the
    // device is told it may release them: false (nothing may be released)
    // when a write, sync or close failed, or lines were written that the
    // file was closed on before a sync.
    bool commit();
    // Closes (without syncing); always 1.
    int close();
    bool isOpen() const { return file_ != nullptr; }
    const std::string& name() const { return name_; }
    // A write, sync or the close of the file since it was opened failed:
    // what the file holds is not every line written (a collection must not
    // let the device release its records then).
    bool failed() const { return failed_; }

private:
    int openAs(const std::string& name, plat::FileMode mode, plat::FileError* error);

    std::unique_ptr<plat::WritableFile> file_;
    std::string name_;
    bool failed_ = false;
    bool unsynced_ = false;
};

// "%04d%02d%02d%02d%02d%02d.txt" of the local time.
std::string defaultRecordFileName(const plat::LocalTime& t);
std::string defaultRecordFileName();

}  // namespace orvi
