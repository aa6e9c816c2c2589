// Driver code never asks which route its call took: what differs by route
// is ByRoute data that the link picks, or the link's and the start's own
// behaviour.
#include <gtest/gtest.h>

#ifdef ORVI_SOURCE_DIR

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace orvi {
namespace {

namespace fs = std::filesystem;

TEST(DriversRoute, NoDriverAsksTheRoute) {
    const fs::path drivers = fs::path(ORVI_SOURCE_DIR) / "src" / "drivers";
    ASSERT_TRUE(fs::is_directory(drivers)) << drivers;
    const std::regex asks(R"(\.(tcp|route)\(\)|\bRoute::)");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(drivers)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".inc") continue;
        ++files;
        std::ifstream in(entry.path());
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
            if (std::regex_search(line, asks))
                ADD_FAILURE() << fs::relative(entry.path(), drivers).string() << ":" << n << ": " << line;
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace orvi

#endif
