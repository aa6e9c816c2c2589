// Win32 record files: WriteFile in text mode (CR LF line ends, as the C
// library's text streams write them) and FlushFileBuffers.
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace orvi::plat {

namespace {

// Owns one handle from openSystemFile and closes it in the destructor; close leaves the handle
// invalid, so later writes and syncs fail and a second close returns true.
class Win32File final : public WritableFile {
public:
    explicit Win32File(HANDLE h) : h_(h) {}
    ~Win32File() override { close(); }

    bool write(const char* bytes, size_t n) override {
        if (h_ == INVALID_HANDLE_VALUE) return false;
        std::string text;
        // Leaves room for one CR per 16 bytes before the string grows; for example, 32 bytes with
        // two newlines become 34 within the 36 reserved.
        text.reserve(n + n / 16 + 2);
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] == '\n') text += '\r';
            text += bytes[i];
        }
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            // WriteFile takes a DWORD count, so the text goes out in pieces of at most 0x40000000
            // bytes, and a partial write continues from where it stopped.
            const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
            DWORD written = 0;
            // A write that moves zero bytes counts as failure rather than looping forever; bytes
            // already written stay in the file.
            if (!WriteFile(h_, p, chunk, &written, nullptr) || written == 0) return false;
            p += written;
            left -= written;
        }
        return true;
    }

    // NTFS journals the directory entry with the file's metadata, which
    // FlushFileBuffers writes through.
    bool sync() override { return h_ != INVALID_HANDLE_VALUE && FlushFileBuffers(h_) != 0; }

    bool close() override {
        if (h_ == INVALID_HANDLE_VALUE) return true;
        const BOOL ok = CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok != 0;
    }

private:
    HANDLE h_;
};

}  // namespace

std::unique_ptr<WritableFile> openSystemFile(const std::string& path, FileMode mode, FileError* error) {
    // CreateNew fails when the file exists; any other mode creates the file or truncates it.
    const DWORD disposition = mode == FileMode::CreateNew ? CREATE_NEW : CREATE_ALWAYS;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // Both system codes for an existing file become Exists, so callers can tell it from other
        // failures.
        if (error) *error = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? FileError::Exists : FileError::Other;
        return nullptr;
    }
    if (error) *error = FileError::None;
    return std::make_unique<Win32File>(h);
}

}  // namespace orvi::plat
