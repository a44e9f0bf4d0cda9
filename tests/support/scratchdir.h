#pragma once
// The one scratch folder of the tests (and, through files.h, whole-file reading and writing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace kestrel::testing {

// A fresh folder of its own under the system's temporary folder (never shared with another
// test or run), removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string templ =
            (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            ADD_FAILURE() << "cannot create a scratch folder";
        path_ = templ;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace kestrel::testing
