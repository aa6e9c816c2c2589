// orvi console: a local web page and a JSON API over the library's exports,
// for technicians and integrators (scan a line, set clocks, try any
// operation with its trace, read records out, start simulators).
#pragma once

#include <string>

namespace orvi::console {

struct ConsoleOptions {
    std::string host = "127.0.0.1";
    int port = 8040;               // 0: any free port (printed)
    std::string token;             // required on every request when set
    std::string auditPath;         // the audit log ("" : orvi-console-audit.log here)
};

// True for an address that only this machine reaches.
bool isLoopback(const std::string& host);

// Serves until SIGINT or SIGTERM; the process exit code.
int runConsole(const ConsoleOptions& options);

}  // namespace orvi::console
