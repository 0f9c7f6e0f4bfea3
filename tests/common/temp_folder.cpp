#include "common/temp_folder.hpp"

#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace quorb::test {

TempDir::TempDir(const std::string& prefix) {
    // Canonical, so that paths the programs print (which resolve links such as a
    // /tmp that is one) compare equal to the ones the tests build.
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path base = fs::canonical(fs::temp_directory_path());
    do {
        path_ = base / (prefix + std::to_string(random()));
    } while (!fs::create_directory(path_));
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may leave a folder without write or search permission for its owner.
    for (const auto& entry : fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec)) {
        if (entry.is_directory(ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

}  // namespace quorb::test
