/*
 * Fills the table of callables through which the window reaches the sealing code: plain functions
 * where the signature fits, small lambdas where a path has to be converted or a failure absorbed.
 */
#include "app/settings_file.hpp"
#include "app/settings_update.hpp"
#include "app/window/window_operations.hpp"
#include "container/container_format.hpp"
#include "container/container_record.hpp"
#include "sealing/operations/operations.hpp"
#include "sealing/operations/output_naming.hpp"
#include "sealing/operations/repair_operation.hpp"
#include "support/paths.hpp"

namespace quorb {

WindowOperations sealing_operations() {
    WindowOperations ops;
    ops.encrypt = cli_encrypt;
    ops.decrypt = cli_decrypt;
    ops.verify_chain = cli_verify_chain;
    ops.repair = repair_container_file;
    ops.read_metadata = [](const std::string& path) {
        return read_png_metadata(path_from_utf8(path));
    };
    ops.restored_path = [](const std::string& container, const Settings& config) {
        try {
            const ContainerRecord record = read_container_record(path_from_utf8(container));
            // A record without an extension counts as one with an empty extension, so a name is
            // still worked out.
            return unseal_output_name(container, record.extension().value_or(std::string()),
                                      config.output_suffix);
        } catch (const std::exception&) {
            return std::string();  // only the dialog's wording depends on it
        }
    };
    ops.save_delete_original = [](bool value) {
        // The configuration path is looked up at each call. A failed save throws to the caller,
        // which tells the user.
        save_setting(path_from_utf8(_conf_path()), "delete_original", value);
    };
    return ops;
}

}  // namespace quorb
