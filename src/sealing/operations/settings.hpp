#pragma once

namespace quorb {

// The settings record, loaded once at start-up and read-only afterwards.
struct Settings {
    bool output_suffix = false;
    bool overwrite_confirm = true;
    bool delete_original = true;
};

}  // namespace quorb
