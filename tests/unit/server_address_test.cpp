/*
 * Runs one function, the normalisation of a server address, over two tables of inputs. Each row
 * pairs an input with the origin it must become, or with a refusal, and both tests below run on
 * each row of both tables. The first test compares the result with the table, and the second feeds
 * an accepted result back in. A new rule or corner case therefore needs just another row, and it
 * gets both checks.
 */
#include "widget_data.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

// One row of the tables. An empty optional is a result in its own right here, so a refusal is
// compared like an address.
struct AddressCase {
    std::string input;
    std::optional<std::string> expected; // nullopt: refused
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// AddressCase. Without it a failing row would be printed as raw bytes. The quotes make white space
// at the ends visible.
void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << '"' << c.input << '"';
}

// Converts to an empty expected value, so that the rows below read as input and outcome. It has to
// be declared before the tables that use it.
const std::nullopt_t refused = std::nullopt;

// Needs no state of its own. The class ties the two tests to the two tables, whose prefixes must
// differ so that the generated test names stay unique.
class NormalizedServer : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NormalizedServer, GivesTheCanonicalOriginOrRefuses) {
    const auto& [input, expected] = GetParam();
    EXPECT_EQ(WidgetData::normalizedServer(input), expected);
}

TEST_P(NormalizedServer, IsAFixedPointOnItsOwnResult) {
    const auto result = WidgetData::normalizedServer(GetParam().input);
    // A refused input leaves nothing to feed back, so such a row passes here without a check.
    if (result) {
        // Compares with the optional itself, so a refusal on the second pass fails too.
        EXPECT_EQ(WidgetData::normalizedServer(*result), result);
    }
}

// The documented table.
INSTANTIATE_TEST_SUITE_P(
    DocumentedTable, NormalizedServer,
    ::testing::Values(
        AddressCase{"https://203.0.113.7", "https://203.0.113.7"},
        AddressCase{"  HTTPS://203.0.113.7:443/\n", "https://203.0.113.7"},
        AddressCase{"https://203.0.113.7:8443/", "https://203.0.113.7:8443"},
        AddressCase{"https://203.0.113.7:80", "https://203.0.113.7:80"},
        AddressCase{"https://studio.example.com/", "https://studio.example.com"},
        AddressCase{"http://203.0.113.7", refused},
        AddressCase{"http://studio.example.com", refused},
        AddressCase{"http://192.168.1.20:80/", "http://192.168.1.20"},
        AddressCase{"http://192.168.1.20:8080", "http://192.168.1.20:8080"},
        AddressCase{"http://10.0.0.5", "http://10.0.0.5"},
        AddressCase{"http://127.0.0.1:3000", "http://127.0.0.1:3000"},
        AddressCase{"http://172.16.0.1", "http://172.16.0.1"},
        AddressCase{"http://172.31.255.254", "http://172.31.255.254"},
        AddressCase{"http://172.15.0.1", refused}, AddressCase{"http://172.32.0.1", refused},
        AddressCase{"http://192.169.0.1", refused}, AddressCase{"http://169.254.10.1", refused},
        AddressCase{"http://010.0.0.1", refused}, AddressCase{"http://10.0.0.256", refused},
        AddressCase{"http://10.0.0", refused},
        AddressCase{"https://010.0.0.1", "https://010.0.0.1"},
        AddressCase{"http://localhost:8080", "http://localhost:8080"},
        AddressCase{"http://LocalHost", "http://LocalHost"},
        AddressCase{"HTTP://192.168.0.9", "http://192.168.0.9"},
        AddressCase{"http://[::1]:8080", "http://[::1]:8080"},
        AddressCase{"http://[fd12:3456::1]", "http://[fd12:3456::1]"},
        AddressCase{"http://[FE80::1]:80", "http://[FE80::1]"},
        AddressCase{"http://[fd1::1]", refused}, AddressCase{"https://203.0.113.7/api", refused},
        AddressCase{"https://203.0.113.7//", refused},
        AddressCase{"https://203.0.113.7/?", refused},
        AddressCase{"https://203.0.113.7#top", refused},
        AddressCase{"https://user@203.0.113.7", refused},
        AddressCase{"https://203.0.113.7:0", refused},
        AddressCase{"https://203.0.113.7:65536", refused},
        AddressCase{"ftp://203.0.113.7", refused}, AddressCase{"203.0.113.7", refused},
        AddressCase{"localhost:8080", refused}, AddressCase{"", refused},
        AddressCase{"https://", refused}));

// Further cases: the open points, white space, the local-host rule's corners, odd syntax.
INSTANTIATE_TEST_SUITE_P(
    Corners, NormalizedServer,
    ::testing::Values(
        // Hosts outside ASCII become A-labels; percent-encoded hosts are refused.
        AddressCase{"https://例子.测试", "https://xn--fsqu00a.xn--0zwm56d"},
        AddressCase{"https://例子.测试:8443/", "https://xn--fsqu00a.xn--0zwm56d:8443"},
        AddressCase{"http://例子.测试", refused}, AddressCase{"https://%41.example", refused},
        AddressCase{"https://%E4%BE%8B%E5%AD%90.test", refused},
        AddressCase{"https://例子.测试/%41", refused},
        AddressCase{std::string("https://\xff.example"), refused},
        AddressCase{"https://\u00a0\u00a02032.zfd5.7$$", refused}, // no space or '$' in a name
        AddressCase{"https://例子.测试$", refused}, AddressCase{"https://例 子", refused},
        // A bare colon counts as no port.
        AddressCase{"https://203.0.113.7:", "https://203.0.113.7"},
        AddressCase{"http://localhost:", "http://localhost"},
        AddressCase{"https://203.0.113.7:65535", "https://203.0.113.7:65535"},
        AddressCase{"https://203.0.113.7:1", "https://203.0.113.7:1"},
        AddressCase{"https://203.0.113.7:0443", "https://203.0.113.7"},
        AddressCase{"https://203.0.113.7:99999999999999999999", refused},
        AddressCase{"http://203.0.113.7:443", refused},
        AddressCase{"http://127.0.0.1:443", "http://127.0.0.1:443"},
        // Unicode white space and line breaks at both ends only.
        AddressCase{"\u3000https://203.0.113.7\u00a0\u2028", "https://203.0.113.7"},
        AddressCase{"\t\r\nhttps://203.0.113.7 \u0085", "https://203.0.113.7"},
        AddressCase{"https://203.0.113.7 /", refused},
        AddressCase{"https://203.0.113.7\u200b", "https://203.0.113.7"}, // IDNA drops it
        // Local-host rule.
        AddressCase{"http://127.255.255.255", "http://127.255.255.255"},
        AddressCase{"http://0.0.0.0", refused}, AddressCase{"http://100.64.0.1", refused},
        AddressCase{"http://10..0.1", refused}, AddressCase{"http://10.0.0.1.", refused},
        AddressCase{"http://10.0.0.1.5", refused}, AddressCase{"http://localhost.", refused},
        AddressCase{"http://a.localhost", refused},
        AddressCase{"http://[0:0:0:0:0:0:0:1]", refused}, AddressCase{"http://[fd::1]", refused},
        AddressCase{"http://[FDAB::1]", "http://[FDAB::1]"},
        AddressCase{"http://[fc00::1]", "http://[fc00::1]"},
        AddressCase{"http://[febf::1]", "http://[febf::1]"},
        AddressCase{"http://[fec0::1]", refused}, AddressCase{"http://[fe8::1]", refused},
        AddressCase{"https://[2001:db8::1]:443", "https://[2001:db8::1]"},
        AddressCase{"http://[fe80::1%25eth0]", refused},
        // Syntax.
        AddressCase{"https://@203.0.113.7", refused},
        AddressCase{"https://u:p@203.0.113.7", refused},
        AddressCase{"https://203.0.113.7/./", refused}, AddressCase{"https:///", refused},
        AddressCase{"https://203.0.113.7?", refused}, AddressCase{"https://203.0.113.7#", refused},
        AddressCase{"https:203.0.113.7", refused}, AddressCase{"//203.0.113.7", refused},
        AddressCase{"https://exa mple.com", refused},
        AddressCase{std::string("https://a\0b.com", 15), refused}, AddressCase{"   ", refused}));

} // namespace
} // namespace tavu
