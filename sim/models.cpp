#include "sim/models.h"

#include <cstdlib>

namespace orvi::sim {

std::shared_ptr<DeviceModel> makeModel(int type, const ModelOptions& options) {
    switch (type) {
        case 2000:
        case 2100:
        case 30:
        case 60: return makeLine2000Model(type, options);
        case 2600:
        case 2010: return makeLine2600Model(type, options);
        default: return nullptr;
    }
}

std::string modelTypes() { return "2000, 2100, 30, 60, 2600, 2010"; }

long optionInt(const ModelOptions& options, const std::string& key, long fallback) {
    auto it = options.find(key);
    if (it == options.end() || it->second.empty()) return fallback;
    return std::strtol(it->second.c_str(), nullptr, 0);
}

}  // namespace orvi::sim
