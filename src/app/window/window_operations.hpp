#pragma once
// The operations the window's actions run, held as values so the window can be
// exercised with stand-ins while the real ones are linked by launch_gui.
#include <functional>
#include <string>

#include "sealing/operation_context.hpp"
#include "support/json_text.hpp"

namespace quorb {

struct WindowOperations {
    std::function<void(const std::string& path, const std::string& password,
                       const std::string& memo, const OperationContext& ctx)>
        encrypt;
    std::function<int(const std::string& path, const std::string& password, const std::string& memo,
                      const OperationContext& ctx)>
        decrypt;
    std::function<void(const std::string& path, const OperationContext& ctx)> verify_chain;
    std::function<Json(const std::string& path)> read_metadata;
};

// cli_encrypt, cli_decrypt, cli_verify_chain and read_png_metadata.
WindowOperations sealing_operations();

}  // namespace quorb
