#include "sim/models.h"

#include <cstdlib>

#include "core/device_types.h"

namespace orvi::sim {

namespace {

struct ModelRow {
    int type;
    ModelFactory factory;
};

#define ORVI_MODEL_ROW(code, cls, label, line, factory) {code, &factory},
constexpr ModelRow kModels[] = {ORVI_DEVICE_TYPES(ORVI_MODEL_ROW)};
#undef ORVI_MODEL_ROW

}  // namespace

std::shared_ptr<DeviceModel> noModel(int, const ModelOptions&) { return nullptr; }

ModelFactory modelFactory(int type) {
    for (const auto& m : kModels)
        if (m.type == type && m.factory != &noModel) return m.factory;
    return nullptr;
}

std::shared_ptr<DeviceModel> makeModel(int type, const ModelOptions& options) {
    ModelFactory f = modelFactory(type);
    return f ? f(type, options) : nullptr;
}

std::string modelTypes() {
    std::string s;
    for (const auto& m : kModels)
        if (m.factory != &noModel) s += (s.empty() ? "" : ", ") + std::to_string(m.type);
    return s;
}

std::vector<uint8_t> optionStations(const ModelOptions& options, int lo, int hi) {
    std::vector<uint8_t> v;
    auto it = options.find("stations");
    if (it == options.end()) return v;
    const std::string& text = it->second;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(',', i);
        if (end == std::string::npos) end = text.size();
        const long a = std::strtol(text.substr(i, end - i).c_str(), nullptr, 0);
        if (a >= lo && a <= hi) v.push_back(static_cast<uint8_t>(a));
        i = end + 1;
    }
    return v;
}

long optionInt(const ModelOptions& options, const std::string& key, long fallback) {
    auto it = options.find(key);
    if (it == options.end() || it->second.empty()) return fallback;
    return std::strtol(it->second.c_str(), nullptr, 0);
}

}  // namespace orvi::sim
