// Read attempts shared by every read of one operation: each read takes its
// attempts from one budget, with a pause after each failed attempt while
// attempts are left; a read always makes at least one attempt, also when
// the budget is spent.
#pragma once

#include <cstdint>

#include "transport/link.h"

namespace orvi {

class ReadBudget {
public:
    ReadBudget(int attempts, uint32_t pauseMs) : left_(attempts), pauseMs_(pauseMs) {}

    // True when n bytes came.
    bool read(Link& link, uint8_t* buffer, int32_t n) {
        bool first = true;
        while (first || left_ > 0) {
            first = false;
            if (left_ > 0) --left_;
            if (link.read(buffer, n).complete(n)) return true;
            if (left_ > 0) pause(pauseMs_);
        }
        return false;
    }
    int left() const { return left_; }

private:
    int left_;
    uint32_t pauseMs_;
};

}  // namespace orvi
