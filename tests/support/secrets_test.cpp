/*
 * Checks that a secret string grown piece by piece keeps its text and is empty after wiping.
 */
#include <gtest/gtest.h>

#include "support/secret_text.hpp"

namespace {

TEST(Secrets, AppendingKeepsTheTextAcrossEveryGrowth) {
    std::string secret;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        quorb::append_secret(secret, std::string_view(&c, 1));
        expected += c;
    }
    // One append of 100000 characters doubles the length at once.
    quorb::append_secret(secret, expected);
    EXPECT_EQ(secret, expected + expected);
    quorb::wipe_text(secret);
    EXPECT_TRUE(secret.empty());
}

}  // namespace
