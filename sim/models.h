// The simulated devices by device type.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "sim/device_model.h"

namespace orvi::sim {

// Free-form settings of a model ("stations=3", "records=1000",
// "drop-reply=5", ...); each line documents its own keys.
using ModelOptions = std::map<std::string, std::string>;

// The model of a device type, or null when there is none.
std::shared_ptr<DeviceModel> makeModel(int type, const ModelOptions& options);
// Device types that makeModel serves.
std::string modelTypes();

// Per line (sim/line2000, sim/line2600).
std::shared_ptr<DeviceModel> makeLine2000Model(int type, const ModelOptions& options);
std::shared_ptr<DeviceModel> makeLine2600Model(int type, const ModelOptions& options);

// Reads an integer option, or the default.
long optionInt(const ModelOptions& options, const std::string& key, long fallback);

}  // namespace orvi::sim
