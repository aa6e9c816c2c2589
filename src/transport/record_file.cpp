/*
 * Writes a collection's record lines to a text file and tracks whether every line reached stable
 * storage. writeLine marks lines unsynced and commit syncs them. A failed write, sync or close
 * sets a flag that makes every commit fail until the next open.
 */
#include "transport/record_file.h"

#include <cstdio>
#include <cstring>

namespace orvi {

namespace {
// Same-second read-outs on one host; beyond this the directory is not one
// a collection should keep filling.
constexpr int kMaxNameSuffix = 9999;
}  // namespace

int RecordFileWriter::openAs(const std::string& name, plat::FileMode mode, plat::FileError* error) {
    close();
    failed_ = false;
    unsynced_ = false;
    name_.clear();
    // Each open first closes the old file and clears both flags. An empty name leaves the writer
    // closed and returns 0.
    if (name.empty()) return 0;
    file_ = plat::platform().openFile(name, mode, error);
    if (!file_) return 0;
    name_ = name;
    return 1;
}

int RecordFileWriter::open(const std::string& name) {
    return openAs(name, plat::FileMode::CreateOrEmpty, nullptr);
}

int RecordFileWriter::openOrDefault(const std::string& name) {
    if (!name.empty()) return open(name);
    const std::string base = defaultRecordFileName();
    // base always ends in ".txt", so stem is base without it. For example, "X.txt" is tried first,
    // then "X-1.txt", "X-2.txt" and so on.
    const std::string stem = base.substr(0, base.size() - 4);
    for (int k = 0; k <= kMaxNameSuffix; ++k) {
        const std::string candidate = k == 0 ? base : stem + "-" + std::to_string(k) + ".txt";
        plat::FileError error = plat::FileError::Other;
        if (openAs(candidate, plat::FileMode::CreateNew, &error)) return 1;
        // Only an existing name moves on to the next suffix; any other open error ends the search
        // with 0.
        if (error != plat::FileError::Exists) return 0;
    }
    return 0;
}

bool RecordFileWriter::writeLine(const char* text) {
    if (!file_ || !file_->write(text, std::strlen(text))) {
        failed_ = true;
        return false;
    }
    unsynced_ = true;
    return true;
}

bool RecordFileWriter::commit() {
    if (failed_) return false;
    if (!unsynced_) return true;
    // If lines were written and the file was then closed without a sync, unsynced is still set but
    // there is no file, so commit fails.
    if (!file_ || !file_->sync()) {
        failed_ = true;
        return false;
    }
    unsynced_ = false;
    return true;
}

int RecordFileWriter::close() {
    if (file_) {
        // close never syncs. A failed close still drops the file, but it makes later commits fail.
        if (!file_->close()) failed_ = true;
        file_.reset();
    }
    return 1;
}

std::string defaultRecordFileName(const plat::LocalTime& t) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d.txt", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return name;
}

std::string defaultRecordFileName() { return defaultRecordFileName(plat::platform().localTime()); }

}  // namespace orvi
