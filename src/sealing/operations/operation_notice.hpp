#pragma once
// What a seal or an unseal tells its front end besides its output lines: the things a
// user must hear about in the outcome (a deleted original, replaced sealed content, a
// broken history, a repaired container). Each notice also has its own output line.
#include <cstddef>
#include <functional>
#include <string>

namespace quorb {

enum class NoticeKind {
    original_deleted,    // `path`: the sealed file, deleted after its container was checked
    original_kept,       // `path`: the sealed file, which could not be deleted; `reason` why
    content_replaced,    // `path`: the container whose earlier sealed file was replaced
    history_broken,      // `path`: the container whose history fails the chain check
    container_repaired,  // `path`: the container read only thanks to its repair
    // `path`: the container written again repaired, without the password; `reason`: what
    // the damage was
    container_rewritten,
    // `path`: the container whose history lacks what this PC saw of it; `reason`: the
    // receipts' words
    receipt_mismatch,
};

struct OperationNotice {
    NoticeKind kind;
    std::string path;  // UTF-8
    std::string reason;
    std::size_t records = 0;  // content_replaced: the records the history held before
};

using NoticeListener = std::function<void(const OperationNotice&)>;

}  // namespace quorb
