#include "launch_action.h"
#include "page_scripts.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

TEST(LaunchActionFor, FollowsTheLaunchGrammar) {
    const std::string id100(100, 'a');
    // The id is decoded before its characters are checked: a%2Db passes as a-b, while a%20b and
    // ab%0A turn into a space and a line break and are refused. An id of 100 characters still
    // passes; one more refuses the whole URL instead of shortening the id.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"tavu://booking", "booking"},
        {"tavu://client-create", "client-create"},
        {"tavu://schedule", "schedule"},
        {"tavu://flash", "flash"},
        {"tavu://booking/any/path?q=1#f", "booking"},
        {"tavu://user:pw@booking:99/x", "booking"},
        {"tavu://record/A_1-z", "record:A_1-z"},
        {"tavu://record/A1/", "record:A1"},
        {"tavu://record/A1?x#y", "record:A1"},
        {"tavu://record/a%2Db", "record:a-b"},
        {"tavu://record/" + id100, "record:" + id100},
        {"tavu://record/" + id100 + "a", std::nullopt},
        {"tavu://record", std::nullopt},
        {"tavu://record/", std::nullopt},
        {"tavu://record//", std::nullopt},
        {"tavu://record/a.b", std::nullopt},
        {"tavu://record/a/b", std::nullopt},
        {"tavu://record/a%20b", std::nullopt},
        {"tavu://record/ab%0A", std::nullopt},
        {"tavu://record/%E4%BD%A0", std::nullopt},
        {"tavu://record/ab%00", std::nullopt},
        {"tavu://Booking", std::nullopt},
        {"tavu://BOOKING", std::nullopt},
        {"tavu://settings", std::nullopt},
        {"TAVU://booking", std::nullopt},
        {"https://booking", std::nullopt},
        {"tavu:booking", std::nullopt},
        {"tavu:///booking", std::nullopt},
        {"", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& [url, action] : cases)
        EXPECT_EQ(launchActionFor(url), action) << url;
}

TEST(LaunchScript, DispatchesTheEvent) {
    EXPECT_EQ(launchScript("record:A-1"),
              "window.dispatchEvent(new CustomEvent('tavu:launch',{detail:\"record:A-1\"}))");
}

} // namespace
} // namespace tavu
