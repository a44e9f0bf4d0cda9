#pragma once
// Tests that run the calling thread on fewer processors than the machine has.

#include <sched.h>

namespace kestrel::testing {

// The calling thread's affinity mask narrowed to its first `n` processors while in scope.
class NarrowAffinity {
public:
    explicit NarrowAffinity(int n)
    {
        CPU_ZERO(&saved_);
        ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (int c = 0; c < CPU_SETSIZE && granted_ < n; ++c)
            if (CPU_ISSET(c, &saved_)) {
                CPU_SET(c, &narrow);
                ++granted_;
            }
        ok_ = ok_ && sched_setaffinity(0, sizeof narrow, &narrow) == 0;
    }
    ~NarrowAffinity()
    {
        if (ok_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    bool ok() const { return ok_; }
    int granted() const { return granted_; }

private:
    cpu_set_t saved_;
    bool ok_ = false;
    int granted_ = 0;
};

}  // namespace kestrel::testing
