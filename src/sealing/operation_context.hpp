#pragma once
// Everything an operation needs from whoever runs it; nothing process-wide.
#include <string>

#include "sealing/settings.hpp"
#include "support/operation_io.hpp"

namespace quorb {

struct OperationContext {
    const Settings& config;
    std::string user;  // the acting user name recorded in the history
    OutputSink sink;
    DialogService dialogs;
};

}  // namespace quorb
