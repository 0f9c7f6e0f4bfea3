#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorb {

// What went wrong, as far as a caller must tell failures apart: a damaged container is
// worth a second reading with the parity, a file of our own that cannot be written is not.
enum class ErrorKind {
    general,
    local_output,     // a file this program writes cannot be made or written (disk full, ...)
    no_history,       // the payload holds no history marker
    file_access,      // a file to read cannot be opened or read (missing, no permission, ...)
    not_a_container,  // the file is no PNG image, or one without a container's record
    wrong_password,   // the sealed data does not authenticate: a wrong password, or tampering
    target_changed,   // the file to be replaced is no longer the one that was read
    // the unseal restored the file, but its container keeps its history without the record
    restored_unrecorded,
    late_failure,  // a written file is in place, but a step after its rename failed
};

// The one error type of the system: what() is the text the user sees.
// A lower-level cause may be attached with std::throw_with_nested.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text, ErrorKind kind = ErrorKind::general)
        : std::runtime_error(text), kind_(kind) {}
    explicit Error(const char* text, ErrorKind kind = ErrorKind::general)
        : std::runtime_error(text), kind_(kind) {}

    ErrorKind kind() const { return kind_; }

  private:
    ErrorKind kind_;
};

// The wording of every failure of one file: "<action> '<file>' <qualifier>: <reason>",
// as in "Cannot lock 'x.png' against other programs: ...", and without a qualifier
// "<action> '<file>': <reason>", as in "Cannot read 'x.png': the file is not a PNG
// image". `file` is UTF-8.
inline std::string file_failure_text(std::string_view action, std::string_view file,
                                     std::string_view qualifier, std::string_view reason) {
    std::string text(action);
    text.append(" '").append(file).append("'");
    if (!qualifier.empty()) text.append(" ").append(qualifier);
    text.append(": ").append(reason);
    return text;
}

inline std::string file_failure_text(std::string_view action, std::string_view file,
                                     std::string_view reason) {
    return file_failure_text(action, file, {}, reason);
}

// Whether `e` says that our own output failed, not what was read.
inline bool is_local_output_failure(const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    return error && error->kind() == ErrorKind::local_output;
}

// Whether writing a file again, another way, can only fail again or is not needed: the
// output failed, the file it was to replace is gone, or the file is in place already.
inline bool is_final_write_failure(const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    return is_local_output_failure(e) || (error && (error->kind() == ErrorKind::target_changed ||
                                                    error->kind() == ErrorKind::late_failure));
}

}  // namespace quorb
