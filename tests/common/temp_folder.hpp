#pragma once
// The one temporary folder of the tests: fresh, private to one fixture, and removed
// with everything in it on destruction.
#include <filesystem>
#include <string>

namespace quorb::test {

class TempDir {
  public:
    // Under the system's temporary folder, named `prefix` and a random number.
    explicit TempDir(const std::string& prefix = "quorb-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace quorb::test
