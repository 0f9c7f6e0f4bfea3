#include "sealing/operations/repair_operation.hpp"

#include <system_error>

#include "container/container.hpp"
#include "sealing/operations/container_lock_waiting.hpp"
#include "support/container_lock.hpp"
#include "support/failure_context.hpp"
#include "support/paths.hpp"
#include "support/safe_text.hpp"

namespace quorb {

bool repair_container_file(const std::string& file_path, const OperationContext& ctx) {
    const std::filesystem::path container = path_from_utf8(file_path);
    // Nobody else may replace the container between the survey and the rename.
    const ContainerLock lock(container, lock_waiting(ctx, file_path));
    // A link stays a link: the container it points to is the one written again.
    std::error_code ec;
    std::filesystem::path target = container;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(container, ec))) {
        target = std::filesystem::canonical(container, ec);
        if (ec) target = container;
    }
    const RepairOutcome outcome = repair_container(target, ctx.progress);
    const std::string name = printable_text(file_path);
    if (!outcome.written) {
        ctx.sink.out << "Nothing to repair: '" << name << "': " << health_text(outcome.found)
                     << ".\n";
        return false;
    }
    ctx.sink.out << "Repaired: '" << name << "': " << health_text(outcome.found)
                 << "; written again with its history unchanged.\n";
    if (ctx.notice) {
        ctx.notice({NoticeKind::container_rewritten, file_path, health_text(outcome.found)});
    }
    return true;
}

}  // namespace quorb
