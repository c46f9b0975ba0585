#include "bridge.h"
#include "page_scripts.h"

#include <jsc/jsc.h>

#include <gtest/gtest.h>

namespace tavu {
namespace {

using nlohmann::json;

TEST(BridgeScript, IsTheTwelveLinesWithFixedPiecesOf36_73_19And844) {
    const std::string server = "https://studio.example";
    const std::string script = bridgeScript(server, "tok");
    const std::string s = jsonString(server);
    const std::string t = jsonString("tok");
    const std::size_t first = script.find(s);
    const std::size_t second = script.find(t, first + s.size());
    const std::size_t third = script.find(s, second + t.size());
    ASSERT_NE(third, std::string::npos);
    EXPECT_EQ(first, 36u);
    EXPECT_EQ(second - (first + s.size()), 73u);
    EXPECT_EQ(third - (second + t.size()), 19u);
    EXPECT_EQ(script.size() - (third + s.size()), 844u);
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 11);
    EXPECT_TRUE(script.starts_with(
        "window.OrvexNative = {\n  serverURL: \"https:\\/\\/studio.example\",\n"));
    EXPECT_TRUE(script.ends_with("base64:base64}); }\n};"));
    // No double quotation marks but those of the three literals.
    EXPECT_EQ(std::count(script.begin(), script.end(), '"'), 6);
}

TEST(BridgeScript, EmptyValuesGiveEmptyLiterals) {
    const std::string script = bridgeScript("", "");
    EXPECT_NE(script.find("  serverURL: \"\",\n"), std::string::npos);
    EXPECT_NE(script.find("  sessionToken: \"\",\n"), std::string::npos);
    EXPECT_NE(script.find("  sessionServer: \"\",\n"), std::string::npos);
}

TEST(SessionTokenFor, GivesTheTokenOnlyForTheStoredServer) {
    const std::string stored = "https://studio.example";
    const std::pair<json, std::string> cases[] = {
        {{{"server", stored}, {"token", "t1"}}, "t1"},
        {{{"server", "https://STUDIO.example"}, {"token", "t1"}}, ""},
        {{{"token", "t1"}}, ""},
        {{{"server", stored}, {"token", 5}}, ""},
        {{{"server", stored}}, ""},
        {json::object(), ""},
        {json::array(), ""},
    };
    for (const auto& [credential, token] : cases)
        EXPECT_EQ(sessionTokenFor(credential, stored), token) << credential;
    EXPECT_EQ(sessionTokenFor({{"server", ""}, {"token", "t"}}, ""), "t");
}

TEST(JsonString, UsesThePlatformWritersForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"a/b", R"("a\/b")"},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"\n\t\x01", R"("\n\t\u0001")"},
        {"朗序", "\"朗序\""},
    };
    for (const auto& [text, literal] : cases)
        EXPECT_EQ(jsonString(text), literal);
}

// For any text, the literal evaluated by a real JavaScript engine gives the text back.
TEST(JsonString, RoundTripsThroughJavaScriptCore) {
    const std::string texts[] = {
        "",
        "plain",
        "https://studio.example:8443/",
        "\"quotes\" and 'apostrophes'",
        "back\\slash\\\\",
        std::string("control \x01\x02\x1f\x7f\b\f\n\r\t end"),
        "line\u2028separator\u2029paragraph",
        "emoji 😀👩‍💻",
        "中文：朗序 · 今日排班",
        "</script><script>alert(1)</script>",
        std::string("nul \0 inside", 12),
    };
    JSCContext* context = jsc_context_new();
    for (const auto& text : texts) {
        const std::string literal = jsonString(text);
        JSCValue* value = jsc_context_evaluate(context, literal.c_str(), literal.size());
        ASSERT_TRUE(jsc_value_is_string(value)) << literal;
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        EXPECT_EQ(std::string(data, size), text) << literal;
        g_bytes_unref(bytes);
        g_object_unref(value);
    }
    // Bytes that are not UTF-8 cannot break out of the literal.
    const std::string literal = jsonString("bad \xff\xfe\" end");
    JSCValue* value = jsc_context_evaluate(context, literal.c_str(), literal.size());
    EXPECT_TRUE(jsc_value_is_string(value));
    g_object_unref(value);
    g_object_unref(context);
}

struct DispatchCase {
    const char* name;
    MessageSender sender;
    std::optional<std::string> body;
    BridgeAction expected;
};

const MessageSender top{true, "tavu", "localhost"};

TEST(DecideMessage, HearsOnlyTheAppsOwnTopPage) {
    using namespace bridge;
    const DispatchCase cases[] = {
        {"settings", top, R"({"action":"settings"})", OpenSettings{}},
        {"settings with extra fields", top, R"({"action":"settings","x":1})", OpenSettings{}},
        {"port ignored", {true, "tavu", "localhost"}, R"({"action":"settings"})", OpenSettings{}},
        {"sub-frame", {false, "tavu", "localhost"}, R"({"action":"settings"})", Ignore{}},
        {"other origin", {true, "https", "localhost"}, R"({"action":"settings"})", Ignore{}},
        {"other host", {true, "tavu", "other"}, R"({"action":"settings"})", Ignore{}},
        {"opaque origin", {true, "", ""}, R"({"action":"settings"})", Ignore{}},
        {"not convertible", top, std::nullopt, Ignore{}},
        {"string body", top, R"("settings")", Ignore{}},
        {"array body", top, R"(["settings"])", Ignore{}},
        {"no action", top, R"({"url":"x"})", Ignore{}},
        {"action not a text", top, R"({"action":1})", Ignore{}},
        {"wrong case", top, R"({"action":"Settings"})", Ignore{}},
        {"unknown", top, R"({"action":"reload"})", Ignore{}},
        {"widget", top,
         R"({"action":"widget","snapshot":"{}","token":"t","server":"s","masked":false})",
         Publish{"{}", "t", "s", false}},
        {"widget masked true", top,
         R"({"action":"widget","snapshot":"{}","token":"t","server":"s","masked":true})",
         Publish{"{}", "t", "s", true}},
        {"widget masked missing", top,
         R"({"action":"widget","snapshot":"{}","token":"t","server":"s"})",
         Publish{"{}", "t", "s", true}},
        {"widget masked as text", top,
         R"({"action":"widget","snapshot":"{}","token":"t","server":"s","masked":"false"})",
         Publish{"{}", "t", "s", true}},
        {"widget masked as 0", top,
         R"({"action":"widget","snapshot":"{}","token":"t","server":"s","masked":0})",
         Publish{"{}", "t", "s", true}},
        {"widget empty token", top, R"({"action":"widget","snapshot":"x","token":"","server":""})",
         Publish{"x", "", "", true}},
        {"widget token null", top,
         R"({"action":"widget","snapshot":"{}","token":null,"server":"s"})", Ignore{}},
        {"widget token missing", top, R"({"action":"widget","snapshot":"{}","server":"s"})",
         Ignore{}},
        {"widget snapshot object", top,
         R"({"action":"widget","snapshot":{},"token":"t","server":"s"})", Ignore{}},
        {"server", top, R"({"action":"server","url":"https://studio.example/"})",
         UpdateServer{"https://studio.example"}},
        {"server plain http public", top, R"({"action":"server","url":"http://203.0.113.7"})",
         RefuseServer{}},
        {"server with a path", top, R"({"action":"server","url":"https://studio.example/api"})",
         RefuseServer{}},
        {"server empty", top, R"({"action":"server","url":""})", RefuseServer{}},
        {"server url not text", top, R"({"action":"server","url":5})", Ignore{}},
        {"server local http", top, R"({"action":"server","url":"http://192.168.1.20:8080"})",
         UpdateServer{"http://192.168.1.20:8080"}},
        {"server url missing", top, R"({"action":"server"})", Ignore{}},
        {"export", top, R"({"action":"export","name":"a.csv","mime":"text/csv","base64":"QQ=="})",
         Export{"a.csv", "QQ=="}},
        {"export mime ignored", top,
         R"({"action":"export","name":"a.csv","mime":5,"base64":"QQ=="})", Export{"a.csv", "QQ=="}},
        {"export without base64", top, R"({"action":"export","name":"a.csv"})", Ignore{}},
        {"export name not text", top, R"({"action":"export","name":1,"base64":""})", Ignore{}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(decideMessage(c.sender, c.body) == c.expected) << c.name;
}

} // namespace
} // namespace tavu
