/*
 * Checks how command arguments are read from a JSON payload and how a rejected value is worded:
 * the 32-bit limits, null as a missing value, and the text for each kind of JSON.
 */
#include "base/args.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

using nlohmann::json;

TEST(DescribeJson, NamesEachKindTheWayTheRejectionTextsDo) {
    // Numbers and booleans show their value in backticks and strings in double quotes, while
    // arrays and objects give only their kind.
    EXPECT_EQ(describe_json(json(5)), "integer `5`");
    EXPECT_EQ(describe_json(json(-5)), "integer `-5`");
    EXPECT_EQ(describe_json(json(1.5)), "floating point `1.5`");
    EXPECT_EQ(describe_json(json(true)), "boolean `true`");
    EXPECT_EQ(describe_json(json("yes")), "string \"yes\"");
    EXPECT_EQ(describe_json(json::array()), "sequence");
    EXPECT_EQ(describe_json(json::object()), "map");
    EXPECT_EQ(describe_json(json(nullptr)), "null");
}

TEST(ArgReader, SignedThirtyTwoBitBounds) {
    const Payload ok = json{{"n", -2147483648LL}, {"m", 2147483647}};
    ArgReader reader("cmd", ok);
    EXPECT_EQ(reader.required_i32("n"), INT32_MIN);
    EXPECT_EQ(reader.required_i32("m"), INT32_MAX);
    // One below INT32_MIN must throw; a narrowing cast would wrap it round to INT32_MAX.
    const Payload low = json{{"n", -2147483649LL}};
    EXPECT_THROW(ArgReader("cmd", low).required_i32("n"), ArgError);
}

TEST(ArgReader, OptionalValuesTreatNullAsAbsent) {
    const Payload payload = json{{"t", nullptr}, {"b", nullptr}, {"l", nullptr}};
    ArgReader reader("cmd", payload);
    // A key holding null and a key that is not there both come back empty, without an error.
    EXPECT_FALSE(reader.optional_text("t"));
    EXPECT_FALSE(reader.optional_bool("b"));
    EXPECT_FALSE(reader.optional_text_list("l"));
    EXPECT_FALSE(reader.optional_text("missing"));
}

}  // namespace
}  // namespace pendro
