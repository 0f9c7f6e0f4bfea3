#pragma once
// Everything an operation needs from whoever runs it; nothing process-wide.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "sealing/crypto/cipher.hpp"
#include "sealing/history/timestamp.hpp"
#include "sealing/operations/operation_notice.hpp"
#include "sealing/operations/settings.hpp"
#include "support/operation_io.hpp"
#include "support/progress.hpp"

namespace quorb {

struct OperationContext {
    const Settings& config;
    std::string user;  // the acting user name recorded in the history
    OutputSink sink;
    DialogService dialogs;
    // Reported to and looked at between buffers; a cancelled operation throws Cancelled
    // and leaves every file as it was.
    Progress progress = {};
    // Where salts, nonces and record times come from: the real sources unless a test
    // needs reproducible containers.
    std::function<void(std::span<std::uint8_t>)> random_bytes = fill_random;
    std::function<Timestamp()> clock = now_utc;
    // Whether an unseal may take the image's start of the container it writes from the one
    // it read; tests turn it off to compare with the container written in full.
    bool reuse_read_image = true;
    // Told of what the outcome must mention; empty: the output lines say it alone.
    NoticeListener notice = {};
    // Runs between writing a container and reading it back before the sealed file is
    // deleted; tests damage the container here to see the file kept.
    std::function<void(const std::filesystem::path& container)> before_read_back = {};
    // The user's state folder, where receipts of the histories seen are kept; empty
    // for none.
    std::filesystem::path state_folder = {};
};

}  // namespace quorb
