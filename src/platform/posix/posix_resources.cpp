#include "platform/posix/posix_resources.h"

namespace orvi::plat {

std::span<const uint8_t> posixResource(int) { return {}; }

}  // namespace orvi::plat
