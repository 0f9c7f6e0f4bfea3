// Windows desktops need no display server.
#include "support/platform/local_socket.hpp"

namespace quorb {

bool local_socket_answers(const std::string&) {
    return false;
}

}  // namespace quorb
