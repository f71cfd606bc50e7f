/*
 * Checks the shape of random_token_hex's output and that 200 tokens in a row all differ.
 */
#include "control_server/token.h"

#include <gtest/gtest.h>

#include <set>

namespace pendro {
namespace {

TEST(RandomTokenHex, SixtyFourLowerCaseHexDigitsFreshEachTime) {
    std::set<std::string> seen;
    bool small_byte_seen = false;  // a byte below 16 still gives two digits
    for (int i = 0; i < 200; ++i) {
        const auto token = random_token_hex();
        ASSERT_EQ(token.size(), 64u);
        ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        // Even positions hold each byte's high digit. Among 6400 random bytes, a leading zero is
        // all but certain.
        for (std::size_t k = 0; k < token.size(); k += 2) small_byte_seen |= token[k] == '0';
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_TRUE(small_byte_seen);
}

}  // namespace
}  // namespace pendro
