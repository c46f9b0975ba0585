#include "file_export.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

TEST(ExportBytes, SizeLimitIsInclusive) {
    // "AAAA" decodes to three zero bytes, so the longest text is cheap to build.
    const std::string longest(kLongestExportBase64, 'A');
    const auto bytes = exportBytes(longest);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), kLongestExportBase64 / 4 * 3);
    EXPECT_FALSE(exportBytes(longest + "AAAA"));
    EXPECT_FALSE(exportBytes(std::string(kLongestExportBase64 + 1, 'A')));
}

TEST(DecodeBase64, AcceptsOnlyStrictBase64) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"5pyX5bqP", "朗序"},
        {"+/+/", "\xfb\xff\xbf"},
        {"QQ", std::nullopt},       // no padding
        {"QQ=", std::nullopt},      // length not a multiple of 4
        {"Q===", std::nullopt},     // three padding characters
        {"QQ==QUJD", std::nullopt}, // padding in the middle
        {"Q=Q=", std::nullopt},
        {"QU JD", std::nullopt},  // space
        {"QUJD\n", std::nullopt}, // line break
        {"QUJD\nQUJD", std::nullopt},
        {" QUJD", std::nullopt},
        {"QU-D", std::nullopt}, // URL-safe alphabet
        {"QU_D", std::nullopt},
        {"QU\xc3\xa9", std::nullopt},
        {"====", std::nullopt},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(decodeBase64(text), bytes) << text;
}

TEST(ExportFileName, TakesTheLastPathComponent) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"reports/march/summary.pdf", "summary.pdf"},
        {"summary.pdf", "summary.pdf"},
        {"/etc/passwd", "passwd"},
        {"../../secret.txt", "secret.txt"},
        {"reports/", "reports"},
        {"reports//", "reports"},
        {"今日排班.csv", "今日排班.csv"},
        {"", std::nullopt},
        {"/", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"reports/..", std::nullopt},
        {"reports/./", std::nullopt},
        // A NUL byte would silently cut the name short when the file is created.
        {std::string("report\0.exe.pdf", 15), std::nullopt},
        {std::string("a/\0", 3), std::nullopt},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(exportFileName(name), file) << name;
}

} // namespace
} // namespace tavu
