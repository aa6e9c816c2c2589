#include "transport/record_file.h"

namespace orvi {

int RecordFileWriter::open(const std::string& name) {
    close();
    if (name.empty()) return 0;
    stream_ = std::fopen(name.c_str(), "w");
    return stream_ ? 1 : 0;
}

bool RecordFileWriter::writeLine(const char* text) {
    if (!stream_) return false;
    if (std::fputs(text, stream_) < 0) return false;
    return std::fflush(stream_) == 0;
}

int RecordFileWriter::close() {
    if (stream_) {
        std::fflush(stream_);
        std::fclose(stream_);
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
