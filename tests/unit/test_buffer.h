// A request buffer for tests: the host-side builder plus a view through the
// library's own accessors.
#pragma once

#include "core/request.h"
#include "tools/common/request_buffer.h"

namespace orvi::test {

struct Buffer : host::RequestBuffer {
    using host::RequestBuffer::RequestBuffer;
    Request request() { return Request(raw); }
};

}  // namespace orvi::test
