#include "sim/models.h"

namespace orvi::sim {

std::shared_ptr<DeviceModel> makeLine2000Model(int, const ModelOptions&) { return nullptr; }

}  // namespace orvi::sim
