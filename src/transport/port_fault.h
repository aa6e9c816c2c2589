// The port-level failure of one call: a port that cannot send the address
// bit, or a collision seen in the local echo. The line reports its own
// failure for the write that failed; the export then returns this more
// precise status instead.
#pragma once

#include "core/status.h"

namespace orvi::portfault {

class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // s, or the port fault when one was reported and s is a failure.
    Status resolve(Status s) const;

private:
    friend void report(Status);
    friend class Adopt;
    Scope* previous_;
    Status fault_ = 0;
};

// Records the fault in the calling thread's scope (none: nothing).
void report(Status s);
Scope* current();

// Makes a worker thread report into the caller's scope.
class Adopt {
public:
    explicit Adopt(Scope* scope);
    ~Adopt();
    Adopt(const Adopt&) = delete;
    Adopt& operator=(const Adopt&) = delete;

private:
    Scope* previous_;
};

}  // namespace orvi::portfault
