#pragma once
// The argument vector a test hands to execv or posix_spawn: the program, then its arguments,
// kept alive with the pointers to them.

#include <string>
#include <vector>

namespace kestrel::testing {

class ArgVector {
public:
    ArgVector(const std::string& program, const std::vector<std::string>& args) : store_{program}
    {
        store_.insert(store_.end(), args.begin(), args.end());
        for (std::string& a : store_)
            pointers_.push_back(a.data());
        pointers_.push_back(nullptr);
    }
    // The pointers lead into this object's own strings: a copy would lead into the original's.
    ArgVector(const ArgVector&) = delete;
    ArgVector& operator=(const ArgVector&) = delete;

    char* const* data() const { return pointers_.data(); }

private:
    std::vector<std::string> store_;
    std::vector<char*> pointers_;
};

}  // namespace kestrel::testing
