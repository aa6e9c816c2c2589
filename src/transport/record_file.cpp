#include "transport/record_file.h"

namespace orvi {

int RecordFileWriter::open(const std::string& name) {
    close();
    failed_ = false;
    if (name.empty()) return 0;
    stream_ = std::fopen(name.c_str(), "w");
    return stream_ ? 1 : 0;
}

bool RecordFileWriter::writeLine(const char* text) {
    if (!stream_ || std::fputs(text, stream_) < 0 || std::fflush(stream_) != 0) {
        failed_ = true;
        return false;
    }
    return true;
}

int RecordFileWriter::close() {
    if (stream_) {
        if (std::fflush(stream_) != 0) failed_ = true;
        if (std::fclose(stream_) != 0) failed_ = true;
        stream_ = nullptr;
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
