#include <cstdio>

#include "tools/orvi/commands.h"

namespace orvi::cli {

int runDemo2000(const Args&) {
    std::fprintf(stderr, "the line 2000 demo is not available in this build\n");
    return 1;
}

}  // namespace orvi::cli
