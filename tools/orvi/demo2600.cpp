#include <cstdio>

#include "tools/orvi/commands.h"

namespace orvi::cli {

int runDemo2600(const Args&) {
    std::fprintf(stderr, "the line 2600 demo is not available in this build\n");
    return 1;
}

}  // namespace orvi::cli
