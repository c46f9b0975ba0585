/*
 * Pins down which texts count as a JSON object, how deeply one may nest, and when an object can be
 * written back as text.
 */
#include "json_object.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

TEST(ParseJsonObject, AcceptsOnlyObjects) {
    // Texts with a NUL byte carry an explicit length, since a plain literal would end at the NUL
    // and "{}\0" would be tested as "{}".
    const std::pair<std::string, bool> cases[] = {
        {R"({"a":1})", true},
        {"{}", true},
        {" \n{}\t", true},
        {"[]", false},
        {"3", false},
        {"\"{}\"", false},
        {"", false},
        {"{", false},
        {"{}{}", false},
        {"null", false},
        {"\xef\xbb\xbf{}", true},
        {"{\"a\":\"\xff\"}", false},
        {std::string("{}\0", 3), false},
        {std::string("{}\0{}", 5), false},
        {std::string("{\"a\":\"\0\"}", 9), false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(parseJsonObject(text).has_value(), accepted) << text;
}

TEST(ParseJsonObject, BoundsNestingDepth) {
    // The object is the first level and the arrays add depth - 1 more, so nested(3) is {"a":[[]]}.
    // The depth must be at least 1, or the unsigned subtraction wraps.
    const auto nested = [](std::size_t depth) {
        return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(parseJsonObject(nested(kMaxJsonDepth)));
    EXPECT_FALSE(parseJsonObject(nested(kMaxJsonDepth + 1)));
    EXPECT_FALSE(parseJsonObject(nested(1'000'000)));
    // Brackets inside strings do not count.
    EXPECT_TRUE(parseJsonObject("{\"a\":\"" + std::string(10'000, '[') + "\\\"\"}"));
}

TEST(CompactJson, WritesCompactTextAndRefusesInvalidUtf8) {
    EXPECT_EQ(compactJson({{"a", 1}, {"b", {true, "x"}}}), R"({"a":1,"b":[true,"x"]})");
    // 0xC3 opens a two-byte sequence, but 0x28 cannot continue one.
    EXPECT_EQ(compactJson({{"a", std::string("\xc3\x28")}}), std::nullopt);
}

} // namespace
} // namespace tavu
