/*
 * Checks the repair of text that may not be valid UTF-8: good sequences pass through unchanged,
 * and each bad byte becomes one replacement character. One parameterised test runs over a table of
 * inputs and expected outputs.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace pendro {
namespace {

// U+FFFD, the Unicode replacement character, written as UTF-8.
const std::string kBad = "\xEF\xBF\xBD";

struct Case {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    std::string in;
    std::string out;
};

class Utf8Lossy : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8Lossy, KeepsWellFormedTextAndReplacesEachBadByte) { EXPECT_EQ(utf8_lossy(GetParam().in), GetParam().out); }

// Marks are counted per byte, not per broken sequence: a three-byte character cut to two bytes
// gives two marks. When adding a case, note that a \x escape takes in every hex digit after it;
// `\x80z` works because z is not one.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Lossy,
                         ::testing::Values(Case{"empty", "", ""}, Case{"ascii", "plain text", "plain text"},
                                           Case{"two_three_and_four_bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                                                "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
                                           Case{"a_lone_continuation_byte", "a\x80z", "a" + kBad + "z"},
                                           Case{"overlong_two_bytes", "\xC0\xAF", kBad + kBad},
                                           Case{"overlong_three_bytes", "\xE0\x80\xAF", kBad + kBad + kBad},
                                           Case{"a_surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
                                           Case{"past_u10ffff", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
                                           Case{"a_byte_that_starts_nothing", "\xF5x", kBad + "x"},
                                           Case{"cut_short_at_the_end", "ok\xE2\x82", "ok" + kBad + kBad},
                                           Case{"cut_short_before_text", "\xE2\x82z", kBad + kBad + "z"},
                                           Case{"the_last_code_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}),
                         [](const ::testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace pendro
