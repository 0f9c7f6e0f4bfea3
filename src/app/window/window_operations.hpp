#pragma once
// The operations the window's actions run, held as values so the window can be
// exercised with stand-ins while the real ones are linked by launch_gui.
#include <functional>
#include <string>

#include "sealing/operations/operation_context.hpp"
#include "support/json_text.hpp"

namespace quorb {

struct WindowOperations {
    std::function<void(const std::string& path, const std::string& password,
                       const std::string& memo, const OperationContext& ctx)>
        encrypt;
    std::function<int(const std::string& path, const std::string& password, const std::string& memo,
                      const OperationContext& ctx)>
        decrypt;
    // True when the history is intact.
    std::function<bool(const std::string& path, const OperationContext& ctx)> verify_chain;
    std::function<Json(const std::string& path)> read_metadata;
    // Repairs a damaged container without the password; true when it was written.
    std::function<bool(const std::string& path, const OperationContext& ctx)> repair;
    // The file an unseal of `container` writes; empty when that cannot be told.
    std::function<std::string(const std::string& container, const Settings& config)> restored_path;
    // Keeps the delete_original setting for the next starts; throws quorb::Error. Empty:
    // the check box changes this run only.
    std::function<void(bool delete_original)> save_delete_original;
};

// cli_encrypt, cli_decrypt, cli_verify_chain, read_png_metadata and the unseal's naming.
WindowOperations sealing_operations();

}  // namespace quorb
