#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "common/process_limits.hpp"

namespace quorb::test {

namespace {

// The address space the process maps now, from /proc/self/statm (in pages): Linux.
std::optional<std::uint64_t> mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(statm >> pages)) return std::nullopt;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

bool can_limit_address_space() {
    return mapped_bytes().has_value();
}

bool can_limit_file_size() {
    return true;
}

bool limit_address_space(std::uint64_t spare) {
    const std::optional<std::uint64_t> mapped = mapped_bytes();
    if (!mapped) return false;
    const rlim_t limit = *mapped + spare;
    const rlimit address_space{limit, limit};
    return setrlimit(RLIMIT_AS, &address_space) == 0;
}

bool limit_file_size(std::uint64_t size) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    const rlimit file_size{size, size};
    return setrlimit(RLIMIT_FSIZE, &file_size) == 0;
}

std::optional<std::uint64_t> peak_resident_bytes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
    return std::uint64_t(usage.ru_maxrss) * 1024;  // in KiB on Linux and the BSDs
}

std::optional<std::uint64_t> bytes_read_so_far() {
    // Linux counts what every read call returned ("rchar").
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return std::nullopt;
}

}  // namespace quorb::test
