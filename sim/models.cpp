/*
 * Maps device types to model factories through a table built from ORVI_DEVICE_TYPES; rows naming
 * noModel count as having no simulator.
 */
#include "sim/models.h"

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

// Returns the first matching row's factory, or null when the type is absent or uses noModel, and
// makeModel then returns null.
ModelFactory modelFactory(int type) {
    for (const auto& m : kModels)
        if (m.type == type && m.factory != &noModel) return m.factory;
    return nullptr;
}

std::shared_ptr<DeviceModel> makeModel(int type, const ModelOptions& options) {
    ModelFactory f = modelFactory(type);
    return f ? f(type, options) : nullptr;
}

// Lists the served types in table order, joined by ", ".
std::string modelTypes() {
    std::string s;
    for (const auto& m : kModels)
        if (m.factory != &noModel) s += (s.empty() ? "" : ", ") + std::to_string(m.type);
    return s;
}

}  // namespace orvi::sim
