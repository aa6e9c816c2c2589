// The simulated devices by device type.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_model.h"

namespace orvi::sim {

// Free-form settings of a model ("stations=3", "records=1000",
// "drop-reply=5", ...); each line documents its own keys.
using ModelOptions = std::map<std::string, std::string>;

using ModelFactory = std::shared_ptr<DeviceModel> (*)(int type, const ModelOptions& options);

// The model of a device type (by the device-type table), or null when its
// line has none yet.
std::shared_ptr<DeviceModel> makeModel(int type, const ModelOptions& options);
ModelFactory modelFactory(int type);
// Device types that makeModel serves, as "2000, 2100, ...".
std::string modelTypes();

// The factories the device-type table names, one per line (sim/<line>/).
std::shared_ptr<DeviceModel> makeLine2000Model(int type, const ModelOptions& options);
std::shared_ptr<DeviceModel> makeLine2600Model(int type, const ModelOptions& options);
std::shared_ptr<DeviceModel> makeLine2201Model(int type, const ModelOptions& options);
std::shared_ptr<DeviceModel> makeLine2200Model(int type, const ModelOptions& options);
std::shared_ptr<DeviceModel> makeReader401Model(int type, const ModelOptions& options);
std::shared_ptr<DeviceModel> makePos618Model(int type, const ModelOptions& options);
std::shared_ptr<DeviceModel> makeLine5400Model(int type, const ModelOptions& options);
// A line without a simulator yet.
std::shared_ptr<DeviceModel> noModel(int type, const ModelOptions& options);

// The station list "stations=A,B,..." (decimal, or 0x.. hex): the addresses
// within lo..hi; empty when the option is absent or names none.
std::vector<uint8_t> optionStations(const ModelOptions& options, int lo, int hi);

// Reads an integer option, or the default.
long optionInt(const ModelOptions& options, const std::string& key, long fallback);

}  // namespace orvi::sim
