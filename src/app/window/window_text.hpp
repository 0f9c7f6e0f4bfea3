#pragma once
// Texts crossing between the window (QString) and the operations (UTF-8 std::string).
#include <QString>
#include <exception>
#include <string>

#include "support/failure_context.hpp"
#include "support/paths.hpp"

namespace quorb {

inline QString from_utf8(const std::string& text) {
    return QString::fromStdString(text);
}

inline std::string to_utf8(const QString& text) {
    return text.toStdString();
}

// The last part of a path, as a task's row and its dialogs name the file.
inline QString file_name_of(const std::string& path) {
    return from_utf8(path_to_utf8(path_from_utf8(path).filename()));
}

// What the window says about a failure that ended a task.
inline std::string message_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failure_reason(e);
    } catch (...) {
        return "unknown error";
    }
}

// The kind of a failure that ended a task; general for anything but a quorb::Error.
inline ErrorKind kind_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e.kind();
    } catch (...) {
        return ErrorKind::general;
    }
}

}  // namespace quorb
