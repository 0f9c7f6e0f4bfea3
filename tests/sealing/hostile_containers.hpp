#pragma once
// Crafted containers that every reader of a container must refuse with a clear error:
// no crash, no runaway memory or time, no changed file.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorb::test {

struct HostileContainer {
    std::string name;
    std::string refusal;  // part of the message every reader gives
    std::function<void(const std::filesystem::path&)> write;
};

std::vector<HostileContainer> hostile_containers();

}  // namespace quorb::test
