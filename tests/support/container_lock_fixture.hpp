#pragma once
// The container lock tests' fixture: a folder of their own for the lock files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/temp_folder.hpp"
#include "common/test_environment.hpp"
#include "support/container_lock.hpp"

namespace quorb::test {

class ContainerLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(root_ / "runtime");
        set_environment(lock_base_variable(), (root_ / "runtime").string());
        set_environment("XDG_CACHE_HOME", (root_ / "cache").string());
    }

    // Takes the lock on another thread and lets it go at once; `taken` tells when.
    std::thread take_on_thread(const std::filesystem::path& container, std::atomic<bool>& taken) {
        return std::thread([container, &taken] {
            const ContainerLock lock(container);
            taken = true;
        });
    }

    const TempDir folder_{"quorb_lock_"};
    const std::filesystem::path root_ = folder_.path();
};

inline bool stays_false(const std::atomic<bool>& flag) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return !flag;
}

}  // namespace quorb::test
