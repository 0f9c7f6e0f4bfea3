#pragma once
// A shared library loaded while the program runs, for code only some starts need.
#include <filesystem>

namespace quorb {

// A loaded shared library; unloaded with the object. Move-only.
class SharedModule {
  public:
    // Loads `file`; throws std::runtime_error with the system's reason when it cannot.
    explicit SharedModule(const std::filesystem::path& file);
    ~SharedModule();
    SharedModule(SharedModule&& other) noexcept;
    SharedModule& operator=(SharedModule&& other) noexcept;
    SharedModule(const SharedModule&) = delete;
    SharedModule& operator=(const SharedModule&) = delete;

    // The address of the exported symbol `name`; nullptr when the library has none.
    void* symbol(const char* name) const;

  private:
    void* handle_ = nullptr;
};

// The running program's own file; empty when the system cannot tell.
std::filesystem::path running_program_file();

}  // namespace quorb
