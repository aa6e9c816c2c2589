/*
 * Keeps a thread-local chain of fault scopes. Each Scope or Adopt installs itself when constructed
 * and restores the previous one when destroyed, so they must end in reverse order; report keeps
 * only the first fault.
 */
#include "transport/port_fault.h"

namespace orvi::portfault {

namespace {
thread_local Scope* tScope = nullptr;
}

Scope::Scope() : previous_(tScope) { tScope = this; }
Scope::~Scope() { tScope = previous_; }

Status Scope::resolve(Status s) const {
    // Statuses at or above kRecordsBase pass through unchanged, as does success.
    const bool failed = s != kSuccess && s < kRecordsBase;
    return fault_ && failed ? fault_ : s;
}

void report(Status s) {
    if (tScope && !tScope->fault_) tScope->fault_ = s;
}

Scope* current() { return tScope; }

Adopt::Adopt(Scope* scope) : previous_(tScope) { tScope = scope; }
Adopt::~Adopt() { tScope = previous_; }

}  // namespace orvi::portfault
