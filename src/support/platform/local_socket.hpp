#pragma once
// Whether a display server listens on a local socket.
#include <string>

namespace quorb {

// Whether something accepts a connection on the Unix-domain socket at `path`; false
// where such sockets do not exist.
bool local_socket_answers(const std::string& path);

}  // namespace quorb
