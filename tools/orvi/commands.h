// Sub-commands of the orvi command-line host.
#pragma once

#include <string>
#include <vector>

namespace orvi::cli {

using Args = std::vector<std::string>;

// orvi demo [--type 2000|2600] ...: the demo of one device line against its
// simulator on loopback. Each returns the process exit code.
int runDemo2000(const Args& args);
int runDemo2600(const Args& args);

}  // namespace orvi::cli
