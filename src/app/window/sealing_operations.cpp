#include "app/window/window_operations.hpp"
#include "container/png_encoder.hpp"
#include "sealing/operations.hpp"
#include "support/paths.hpp"

namespace quorb {

WindowOperations sealing_operations() {
    WindowOperations ops;
    ops.encrypt = cli_encrypt;
    ops.decrypt = cli_decrypt;
    ops.verify_chain = cli_verify_chain;
    ops.read_metadata = [](const std::string& path) {
        return read_png_metadata(path_from_utf8(path));
    };
    return ops;
}

}  // namespace quorb
