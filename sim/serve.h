// Serving a device model: behind a simulated serial-to-Ethernet converter
// (TCP, parity control packets understood) or on a pseudo-terminal.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "sim/converter.h"
#include "sim/device_model.h"

namespace orvi::sim {

// A TCP server on 127.0.0.1 standing in for a converter: one connection at
// a time, each byte through a ConverterModel around the shared model;
// replies are written after their delays, and a model's close (the
// cut-after switch) ends the connection there, as a converter that drops
// it: the next connection is served by the same model.
class TcpServer {
public:
    explicit TcpServer(std::shared_ptr<DeviceModel> model);
    ~TcpServer();
    // port 0 picks a free port below 10000 (the request buffer holds four
    // digits). False when it cannot listen.
    bool start(uint16_t port = 0);
    uint16_t port() const { return port_; }
    void stop();

private:
    bool listenOn(uint16_t port);
    void run();
    std::shared_ptr<DeviceModel> model_;
    int listenFd_ = -1;
    int wakeFd_ = -1;  // signalled by stop(): the serving thread ends at once
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A pseudo-terminal whose far end is the model. path() is the device to
// map to a port number (OrviSetComPath, or a Wine dosdevices link).
class PtyServer {
public:
    explicit PtyServer(std::shared_ptr<DeviceModel> model);
    ~PtyServer();
    bool start();
    const std::string& path() const { return path_; }
    void stop();

private:
    void run();
    std::shared_ptr<DeviceModel> model_;
    int masterFd_ = -1;
    int wakeFd_ = -1;  // signalled by stop(): the serving thread ends at once
    int keepFd_ = -1;  // keeps the line up while no host has it open
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace orvi::sim
