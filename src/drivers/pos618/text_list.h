// A result list in the text area: cleared first, entries appended whole
// while they fit with the terminating NUL, so the list always ends after
// its last entry.
#pragma once

#include <cstring>
#include <string_view>

#include "core/request.h"

namespace orvi::pos618 {

class TextList {
public:
    explicit TextList(Request& rb) : rb_(rb) { rb_.clearText(); }
    // False (nothing written) when the entry does not fit.
    bool add(std::string_view entry) {
        if (used_ + entry.size() >= Request::kTextSize) return false;
        std::memcpy(rb_.text() + used_, entry.data(), entry.size());
        used_ += entry.size();
        return true;
    }

private:
    Request& rb_;
    size_t used_ = 0;
};

}  // namespace orvi::pos618
