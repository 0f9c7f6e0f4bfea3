// Shared libraries (DLLs) loaded with LoadLibraryW; shared_module_posix.cpp holds the
// POSIX kind.
#include "support/platform/shared_module.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "support/platform/windows_text.hpp"

namespace quorb {

SharedModule::SharedModule(const std::filesystem::path& file) {
    // The folder of the library is searched for the libraries it needs, not the
    // working folder.
    handle_ = LoadLibraryExW(file.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!handle_) {
        const std::wstring& name = file.native();
        throw std::runtime_error("cannot load " +
                                 utf8_from_wide(name.c_str(), static_cast<int>(name.size())) +
                                 " (error " + std::to_string(GetLastError()) + ")");
    }
}

SharedModule::~SharedModule() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

SharedModule::SharedModule(SharedModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedModule& SharedModule::operator=(SharedModule&& other) noexcept {
    if (this != &other) {
        if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* SharedModule::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::filesystem::path running_program_file() {
    // Long enough for any path the system can start a program from.
    std::wstring name(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0 || length >= name.size()) return {};
    name.resize(length);
    return std::filesystem::path(name);
}

}  // namespace quorb
