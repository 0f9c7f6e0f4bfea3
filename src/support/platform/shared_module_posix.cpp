// Shared libraries loaded with dlopen; shared_module_windows.cpp holds the Windows kind.
#include "support/platform/shared_module.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace quorb {

SharedModule::SharedModule(const std::filesystem::path& file) {
    // Bound now: a missing symbol fails here, not in the middle of a run.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        throw std::runtime_error(reason ? reason : "cannot load " + file.string());
    }
}

SharedModule::~SharedModule() {
    if (handle_) dlclose(handle_);
}

SharedModule::SharedModule(SharedModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedModule& SharedModule::operator=(SharedModule&& other) noexcept {
    if (this != &other) {
        if (handle_) dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* SharedModule::symbol(const char* name) const {
    return dlsym(handle_, name);
}

std::filesystem::path running_program_file() {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : file;
}

}  // namespace quorb
