// Sub-commands of the orvi command-line host.
#pragma once

#include <cstdint>
#include <string>

namespace orvi::cli {

// orvi demo: the demo of one device line against its simulator on loopback.
struct DemoOptions {
    int type = 2000;
    long records = -1;  // -1: the line's default
    // Type 2000.
    long stations = 3, replyDelayMs = 1;
    std::string file;
    bool pty = false;
    // Type 2600.
    std::string act = "both";
    bool keep = false;
};

// orvi probe: what a serial port supports, and a traced search.
struct ProbeOptions {
    int port = 0;
    uint32_t baud = 9600;
    int type = 0;  // 0: no search
    int station = 0;
};

// Each returns the process exit code.
int runDemo2000(const DemoOptions& options);
int runDemo2600(const DemoOptions& options);
int runProbe(const ProbeOptions& options);

}  // namespace orvi::cli
