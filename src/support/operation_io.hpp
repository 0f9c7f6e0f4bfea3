#pragma once
// How an operation talks to whoever runs it: its own output streams and dialogs.
#include <functional>
#include <ostream>
#include <string>

namespace quorb {

// Where an operation writes its lines. The command line passes the process
// streams; a window task passes one buffer for both, so lines keep their order.
struct OutputSink {
    std::ostream& out;
    std::ostream& err;
};

// Modal dialogs an operation may need. Both calls block until the user answers.
struct DialogService {
    std::function<void(const std::string& title, const std::string& text)> warn;
    std::function<bool(const std::string& title, const std::string& text)> ask;
};

}  // namespace quorb
