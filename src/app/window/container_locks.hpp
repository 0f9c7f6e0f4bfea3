#pragma once
// One mutex per image container, so overlapping tasks never write one container
// from the same old history (which would lose a record).
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quorb {

class ContainerLocks {
  public:
    // The mutex of the container at `container`, shared by every caller naming
    // the same file (compared after making the path absolute and resolving links).
    std::shared_ptr<std::mutex> lock_for(const std::filesystem::path& container);

  private:
    std::mutex registry_mutex_;
    std::map<std::filesystem::path, std::weak_ptr<std::mutex>> locks_;
};

}  // namespace quorb
