/*
 * Checks the decisions around a change of server: whether the session is withdrawn, whether an
 * address from a bundled file replaces the stored one, how typed text is cleaned up, and which
 * script hands the address to the page. Preferences live in memory here, so each case starts from
 * exactly the keys it lists.
 */
#include "page_scripts.h"
#include "server_configuration.h"

#include "memory_preferences.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

using test::MemoryPreferences;

// The comparison is with the stored address, and having none stored counts as a different one.
TEST(UpdateServer, WithdrawsTheSessionOnlyForAnotherAddress) {
    const MemoryPreferences stored{{"tavu.serverURL", "https://a.example"}};
    EXPECT_FALSE(updateWithdrawsSession(stored, "https://a.example"));
    EXPECT_TRUE(updateWithdrawsSession(stored, "https://b.example"));
    EXPECT_TRUE(updateWithdrawsSession(MemoryPreferences{}, "https://a.example"));
}

// The file's address is normalised first and must be https, so even a local http address is
// ignored. It is then compared with the bundled value recorded earlier: if they are equal, the
// user's own address stays. Otherwise the change carries the new address and the one it displaces,
// which is left empty when both are the same.
TEST(BundledServerChange, AppliesANewHttpsValueOnce) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        MemoryPreferences preferences;
        std::optional<BundledServerChange> expected;
    };
    const std::string file = R"({"serverUrl":"https://bundled.example/","other":1})";
    const Case cases[] = {
        {"no file", std::nullopt, {}, std::nullopt},
        {"not json", "serverUrl", {}, std::nullopt},
        {"not an object", R"(["https://bundled.example"])", {}, std::nullopt},
        {"no entry", R"({"server":"https://bundled.example"})", {}, std::nullopt},
        {"not a text", R"({"serverUrl":5})", {}, std::nullopt},
        {"refused", R"({"serverUrl":"https://bundled.example/api"})", {}, std::nullopt},
        {"plain http local", R"({"serverUrl":"http://192.168.1.20"})", {}, std::nullopt},
        {"nothing stored", file, {}, BundledServerChange{"https://bundled.example", std::nullopt}},
        {"user's address moves aside",
         file,
         {{"tavu.serverURL", "https://mine.example"}},
         BundledServerChange{"https://bundled.example", "https://mine.example"}},
        {"equal to the stored address",
         file,
         {{"tavu.serverURL", "https://bundled.example"}},
         BundledServerChange{"https://bundled.example", std::nullopt}},
        {"applied before",
         file,
         {{"tavu.serverURL", "https://mine.example"},
          {"tavu.bundledServerURL", "https://bundled.example"}},
         std::nullopt},
        {"a new value after an older one",
         file,
         {{"tavu.serverURL", "https://old.example"},
          {"tavu.bundledServerURL", "https://old.example"}},
         BundledServerChange{"https://bundled.example", "https://old.example"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundledServerChange(c.file, c.preferences), c.expected) << c.name;
}

// Removes white space and then any number of trailing slashes before normalising, so "/// \n" at
// the end is accepted here. "///" alone shrinks to nothing and is refused.
TEST(EnteredServerAddress, TrimsDropsTrailingSlashesAndNormalises) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"  https://studio.example:8443/// \n", "https://studio.example:8443"},
        {"http://192.168.1.20:8080", "http://192.168.1.20:8080"},
        {"https://studio.example/api", std::nullopt},
        {"https://studio.example/?q", std::nullopt},
        {"https://user@studio.example", std::nullopt},
        {"http://203.0.113.7", std::nullopt},
        {"", std::nullopt},
        {"///", std::nullopt},
    };
    for (const auto& [entered, address] : cases)
        EXPECT_EQ(enteredServerAddress(entered), address) << entered;
}

// The address goes in as a quoted string whose \/ JavaScript reads as a plain slash. Storing comes
// before reloading, so that the new page finds the value.
TEST(ServerSavedScript, StoresTheAddressAndReloads) {
    EXPECT_EQ(
        serverSavedScript("https://a.example"),
        "localStorage.setItem('orvex_api_base', \"https:\\/\\/a.example\"); location.reload();");
}

} // namespace
} // namespace tavu
