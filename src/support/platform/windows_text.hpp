#pragma once
// UTF-8 and UTF-16 texts at the edge of the Windows API; for the *_windows.cpp files.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace quorb {

inline std::string utf8_from_wide(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

// `flags` MB_ERR_INVALID_CHARS makes invalid input give an empty result.
inline std::wstring wide_from_bytes(std::string_view bytes, UINT code_page = CP_UTF8,
                                    DWORD flags = 0) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(code_page, flags, bytes.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(code_page, flags, bytes.data(), length, out.data(), size);
    return out;
}

// The errno closest to a Windows error, for messages built from errno.
int errno_from_windows_error(DWORD error);

}  // namespace quorb
