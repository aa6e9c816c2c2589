// Files for tests: a temporary folder that goes with its owner, and reading
// a whole file back.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace orvi::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, unique per run and
// object; removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "orvi") {
        static const unsigned run = std::random_device{}() ^
                                    static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
        static std::atomic<unsigned> serial{0};
        do {
            path_ = fs::temp_directory_path() /
                    (tag + "-" + std::to_string(run) + "-" + std::to_string(serial.fetch_add(1)));
        } while (!fs::create_directories(path_));
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // The path of a file in the folder, as text for a request buffer.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The bytes of a file; nullopt when it cannot be opened.
inline std::optional<std::string> readFileIfAny(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes of a file; "" when it cannot be opened.
inline std::string readFile(const fs::path& path) { return readFileIfAny(path).value_or(std::string()); }

}  // namespace orvi::test
