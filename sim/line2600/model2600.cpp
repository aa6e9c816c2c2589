#include "sim/models.h"

namespace orvi::sim {

std::shared_ptr<DeviceModel> makeLine2600Model(int, const ModelOptions&) { return nullptr; }

}  // namespace orvi::sim
