// The window library's one export: the program looks it up after loading the library.
#include <exception>

#include "app/desktop_parts.hpp"

extern "C" __attribute__((visibility("default"))) quorb::DesktopParts* quorb_make_desktop_parts(
    int* argc, char** argv) {
    try {
        return quorb::make_desktop_parts(*argc, argv).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}
