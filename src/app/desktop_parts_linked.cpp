// The desktop parts linked into the program, for builds that keep the window in it.
#include "app/desktop_parts.hpp"

namespace quorb {

std::unique_ptr<DesktopParts> load_desktop_parts(int& argc, char** argv, std::string&) {
    return make_desktop_parts(argc, argv);
}

}  // namespace quorb
