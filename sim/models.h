// The simulated devices by device type.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "sim/switches.h"

namespace orvi::sim {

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

}  // namespace orvi::sim
