// The fake platform's files: the system's own files, with every open,
// write, sync and close logged in order; a sync is only logged.
#include <algorithm>

#include "testkit/fake_platform.h"

namespace orvi::fake {

class FakeFile final : public plat::WritableFile {
public:
    FakeFile(FakePlatform& f, std::unique_ptr<plat::WritableFile> file, std::string path)
        : f_(f), file_(std::move(file)), path_(std::move(path)) {}
    ~FakeFile() override { close(); }

    // The failure flag is read in its own scope because logFile takes fileLock_ again and that
    // mutex is not recursive. While writes fail, the real file is not touched and the event is
    // logged with no bytes and ok false.
    bool write(const char* bytes, size_t n) override {
        bool failing;
        {
            std::lock_guard<std::mutex> hold(f_.fileLock_);
            failing = f_.failWrites_;
        }
        const bool ok = file_ && !failing && file_->write(bytes, n);
        f_.logFile({FakePlatform::FileEvent::Write, path_, ok ? std::string(bytes, n) : std::string(), ok});
        return ok;
    }

    bool sync() override {
        bool failing;
        {
            std::lock_guard<std::mutex> hold(f_.fileLock_);
            failing = f_.failSyncs_;
        }
        // The log is the fake's stable storage: no real sync (thousands of
        // runs would wait on the disk).
        const bool ok = file_ && !failing;
        f_.logFile({FakePlatform::FileEvent::Sync, path_, {}, ok});
        return ok;
    }

    // A second close returns true and logs nothing, so the destructor adds a Close only for a file
    // still open.
    bool close() override {
        if (!file_) return true;
        const bool ok = file_->close();
        file_.reset();
        f_.logFile({FakePlatform::FileEvent::Close, path_, {}, ok});
        return ok;
    }

private:
    FakePlatform& f_;
    std::unique_ptr<plat::WritableFile> file_;
    std::string path_;
};

std::unique_ptr<plat::WritableFile> FakePlatform::openFile(const std::string& path, plat::FileMode mode,
                                                           plat::FileError* error) {
    // Only files the system open managed to make are logged and wrapped.
    auto file = plat::openSystemFile(path, mode, error);
    if (!file) return nullptr;
    logFile({FileEvent::Open, path, {}, true});
    return std::make_unique<FakeFile>(*this, std::move(file), path);
}

void FakePlatform::logFile(FileEvent e) {
    std::lock_guard<std::mutex> hold(fileLock_);
    fileLog_.push_back(std::move(e));
}

// A copy taken under the lock, so the caller can read it while other threads keep logging.
std::vector<FakePlatform::FileEvent> FakePlatform::fileEvents() const {
    std::lock_guard<std::mutex> hold(fileLock_);
    return fileLog_;
}

size_t FakePlatform::fileEventCount() const {
    std::lock_guard<std::mutex> hold(fileLock_);
    return fileLog_.size();
}

// Replays the first upTo events for path: an Open starts the content over, writes add to it, and
// only a successful Sync keeps what was written so far. For Open, Write "ab", Sync, Write "cd" the
// result is "ab"; with upTo 2 it is empty.
std::string FakePlatform::survivingContent(const std::vector<FileEvent>& log, const std::string& path, size_t upTo) {
    std::string written, synced;
    for (size_t i = 0; i < std::min(upTo, log.size()); ++i) {
        const FileEvent& e = log[i];
        if (e.path != path) continue;
        switch (e.kind) {
            case FileEvent::Open: written.clear(), synced.clear(); break;
            case FileEvent::Write: written += e.bytes; break;
            case FileEvent::Sync:
                if (e.ok) synced = written;
                break;
            case FileEvent::Close: break;
        }
    }
    return synced;
}

void FakePlatform::failFileSyncs(bool on) {
    std::lock_guard<std::mutex> hold(fileLock_);
    failSyncs_ = on;
}

void FakePlatform::failFileWrites(bool on) {
    std::lock_guard<std::mutex> hold(fileLock_);
    failWrites_ = on;
}

}  // namespace orvi::fake
