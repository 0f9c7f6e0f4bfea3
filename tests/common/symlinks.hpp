#pragma once
// Symbolic links in tests: Windows (and mingw's library) may not make them, and then
// the test that needs one says why it did not run.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

// Makes the link `link` to `target`, or skips the current test with the reason.
#define CREATE_SYMLINK_OR_SKIP(target, link)                                                   \
    do {                                                                                       \
        std::error_code symlink_error_;                                                        \
        if (std::filesystem::is_directory(target)) {                                           \
            std::filesystem::create_directory_symlink((target), (link), symlink_error_);       \
        } else {                                                                               \
            std::filesystem::create_symlink((target), (link), symlink_error_);                 \
        }                                                                                      \
        if (symlink_error_) {                                                                  \
            GTEST_SKIP() << "symbolic links cannot be made here (" << symlink_error_.message() \
                         << "), which this test needs";                                        \
        }                                                                                      \
    } while (false)
