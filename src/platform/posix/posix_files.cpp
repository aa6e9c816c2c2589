// POSIX record files: plain write(2), fdatasync, and one fsync of the
// directory so that the file's name survives a power cut with its lines.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace orvi::plat {

namespace {

// Gives the directory whose entry is synced: "log.txt" gives ".", "/log.txt" gives "/", and
// "a/b/log.txt" gives "a/b".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

class PosixFile final : public WritableFile {
public:
    PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixFile() override { close(); }

    // Loops until all n bytes are written and retries after a signal. A zero or failed write
    // returns false, with the earlier bytes already in the file.
    bool write(const char* bytes, size_t n) override {
        if (fd_ < 0) return false;
        while (n > 0) {
            const ssize_t w = ::write(fd_, bytes, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            bytes += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    bool sync() override {
        if (fd_ < 0) return false;
        if (::fdatasync(fd_) != 0) return false;
        // Syncs the directory once per file, after a successful data sync. On failure
        // directorySynced_ stays false, so the next sync tries again.
        if (!directorySynced_) {
            const int dir = ::open(directoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0) return false;
            // Some file systems refuse fsync on a directory and keep names
            // durable by other means.
            const bool ok = ::fsync(dir) == 0 || errno == EINVAL || errno == EROFS;
            ::close(dir);
            if (!ok) return false;
            directorySynced_ = true;
        }
        return true;
    }

    bool close() override {
        if (fd_ < 0) return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        // fd_ is cleared whatever close returns, so a second close, or the destructor's, returns
        // true at once. EINTR counts as closed.
        return rc == 0 || errno == EINTR;
    }

private:
    int fd_;
    std::string path_;
    bool directorySynced_ = false;
};

}  // namespace

std::unique_ptr<WritableFile> openSystemFile(const std::string& path, FileMode mode, FileError* error) {
    // CreateNew adds O_EXCL, so an existing file fails with EEXIST and becomes FileError::Exists.
    // CreateOrEmpty truncates instead. The open is retried on EINTR.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == FileMode::CreateNew ? O_EXCL : O_TRUNC);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error) *error = errno == EEXIST ? FileError::Exists : FileError::Other;
        return nullptr;
    }
    if (error) *error = FileError::None;
    return std::make_unique<PosixFile>(fd, path);
}

}  // namespace orvi::plat
