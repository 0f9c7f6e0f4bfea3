#include "app/progress_figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/progress.hpp"

namespace quorb {

void ProgressTally::record(std::string_view phase, std::uint64_t done, std::uint64_t total) {
    if (phase == phase::wait_for_lock) return;  // no bytes move while waiting
    auto pass = std::find_if(passes_.rbegin(), passes_.rend(),
                             [&](const Pass& p) { return p.phase == phase; });
    if (pass == passes_.rend() || done < pass->done) {
        // The earlier pass of this phase, if any, counts as complete from now on.
        if (pass != passes_.rend()) pass->done = pass->total;
        if (passes_.empty()) size_ = total;
        passes_.push_back({std::string(phase), done, total});
    } else {
        pass->done = done;
        pass->total = total;
    }

    // Every pass weighs its bytes (at least one, so that empty files move too).
    const auto weight = [](std::uint64_t bytes) {
        return static_cast<double>(std::max<std::uint64_t>(bytes, 1));
    };
    double whole = 0, reached = 0;
    for (const Pass& p : passes_) {
        whole += weight(p.total);
        reached += p.total == 0 ? weight(0)
                                : weight(p.total) * std::min(1.0, static_cast<double>(p.done) /
                                                                      static_cast<double>(p.total));
    }
    whole += std::max(0, expected_phases_ - static_cast<int>(passes_.size())) * weight(size_);
    fraction_ = std::clamp(std::max(fraction_, reached / whole), 0.0, 1.0);
}

int expected_phases(OperationKind kind, bool reads_back) {
    switch (kind) {
        case OperationKind::seal:
            // encrypt, write image (side by side when the seal takes one pass), verify
            return reads_back ? 3 : 2;
        case OperationKind::unseal:
            return 3;  // read image, decompress (decrypting as it goes), write image
        case OperationKind::chain_check:
        case OperationKind::listing:
            return 2;  // read image, decompress
    }
    return 1;
}

ProgressFigures progress_figures(double fraction, std::uint64_t size, double seconds) {
    ProgressFigures figures;
    fraction = std::clamp(fraction, 0.0, 1.0);
    figures.percent = static_cast<int>(std::floor(fraction * 100));
    figures.total_bytes = size;
    figures.done_bytes = static_cast<std::uint64_t>(fraction * static_cast<double>(size));
    // Half a second and one percent in, the pace says something about the rest.
    if (seconds >= 0.5 && fraction >= 0.01) {
        figures.megabytes_per_second = figures.done_bytes / 1e6 / seconds;
        figures.seconds_left =
            static_cast<std::uint64_t>(std::llround(seconds * (1 - fraction) / fraction));
    }
    return figures;
}

std::string clock_text(std::uint64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
            static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                      static_cast<unsigned>(seconds % 60));
    }
    return text;
}

std::string megabytes_text(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string terminal_progress_line(const ProgressFigures& figures) {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", figures.percent);
    std::string line = std::string(percent) + "  " + megabytes_text(figures.done_bytes) + " / " +
                       megabytes_text(figures.total_bytes) + " MB";
    if (figures.megabytes_per_second) {
        char speed[32];
        std::snprintf(speed, sizeof speed, "%.1f MB/s", *figures.megabytes_per_second);
        line += "  " + std::string(speed);
    }
    if (figures.seconds_left) line += "  " + clock_text(*figures.seconds_left) + " left";
    return line;
}

}  // namespace quorb
