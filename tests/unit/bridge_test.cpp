/*
 * Checks both directions of the page's bridge. Going out, the script from bridgeScript() runs in a
 * bare JavaScriptCore context whose message handler appends to a posted array, and the tests read
 * that array back as JSON to see what the OrvexNative methods send. Coming in, decideMessage()
 * gets a sender and a JSON body of that kind and picks the action, with no engine involved.
 * Separate tests check that jsonString() gives literals the engine reads back as the same text,
 * and when sessionTokenFor() gives out a stored token.
 */
#include "bridge.h"
#include "gobject_ptr.h"
#include "page_scripts.h"

#include <jsc/jsc.h>

#include <gtest/gtest.h>

namespace tavu {
namespace {

using nlohmann::json;

// The bridge as the page meets it: the script run by a real JavaScript engine, with a message
// handler that keeps what the page posts.
class BridgeOnJavaScriptCore : public ::testing::Test {
  protected:
    void load(const std::string& server, const std::string& token) {
        // The handler has to be in place before a bridge method posts, and window has to be the
        // global object, because a bare context has no page to supply either. Calling load() also
        // starts posted afresh.
        run("var window = globalThis; var posted = []; window.webkit = {messageHandlers: {tavu: "
            "{postMessage: (m) => posted.push(m)}}};");
        run(bridgeScript(server, token));
    }
    // The value of `expression` as JSON text.
    std::string run(const std::string& expression) {
        const GObjectPtr<JSCValue> value(jsc_context_evaluate(
            context_.get(), expression.c_str(), static_cast<gssize>(expression.size())));
        // A script that throws fails the test here with its own text, so a mistake in an
        // expression is not mistaken for a wrong value.
        EXPECT_EQ(jsc_context_get_exception(context_.get()), nullptr) << expression;
        const GCharPtr json(jsc_value_to_json(value.get(), 0));
        // JSON has no form for undefined, so the conversion gives null for it. That is the usual
        // result of statements run only for their effect, such as the var line in load().
        return json ? json.get() : "undefined";
    }

  private:
    // GoogleTest builds a new fixture for each test, so the session, address and posted messages
    // of one test cannot reach the next.
    GObjectPtr<JSCContext> context_{jsc_context_new()};
};

TEST_F(BridgeOnJavaScriptCore, GivesTheStoredAddressAndItsSession) {
    load("https://studio.example", "tok\"/1");
    // The array gathers the properties and the methods in one evaluation. The engine writes this
    // JSON, so the slashes stay plain here, unlike the \/ that jsonString() writes; the quote
    // inside the token must come back escaped once.
    EXPECT_EQ(run("[OrvexNative.serverURL, OrvexNative.getServerUrl(), OrvexNative.sessionToken, "
                  "OrvexNative.sessionServer, OrvexNative.getSavedSession(), "
                  "OrvexNative.consumeLaunchAction()]"),
              R"(["https://studio.example","https://studio.example","tok\"/1",)"
              R"("https://studio.example","tok\"/1",""])");
    EXPECT_EQ(run("posted"), "[]") << "nothing is posted by defining the bridge";
}

TEST_F(BridgeOnJavaScriptCore, EachMethodPostsItsMessage) {
    load("https://studio.example", "tok");
    // The same address keeps the session; another one drops it at once.
    run("OrvexNative.setServerUrl('https://studio.example')");
    // Setting the address already in use must not sign the user out, although the call still posts
    // a server message, as the list at the end shows.
    EXPECT_EQ(run("OrvexNative.getSavedSession()"), R"("tok")");
    run("OrvexNative.setServerUrl('https://other.example')");
    // Both getters answer from the page's own state: nothing here replies to the posted message,
    // yet the new address and the empty session are visible at once.
    EXPECT_EQ(run("[OrvexNative.getServerUrl(), OrvexNative.getSavedSession()]"),
              R"(["https://other.example",""])");
    run("OrvexNative.showServerSettings()");
    // The session was dropped by the change of address above; publishing with token t2 sets it
    // again, so the page can read t2 back without waiting for the app.
    run("OrvexNative.publishWidget('{}', 't2', 'https://other.example', true)");
    EXPECT_EQ(run("OrvexNative.getSavedSession()"), R"("t2")");
    run("OrvexNative.saveFile('a.csv', 'text/csv', 'QQ==')");
    // One ordered list covers the whole test, so an extra, missing or reordered message fails it.
    // The two getters add nothing to it. The fourth argument of publishWidget arrives as masked,
    // and saveFile sends its mime even though decideMessage() does not need it.
    EXPECT_EQ(run("posted"),
              R"([{"action":"server","url":"https://studio.example"},)"
              R"({"action":"server","url":"https://other.example"},{"action":"settings"},)"
              R"({"action":"widget","snapshot":"{}","token":"t2","server":"https://other.example",)"
              R"("masked":true},{"action":"export","name":"a.csv","mime":"text/csv",)"
              R"("base64":"QQ=="}])");
}

// Whatever the stored texts hold, they stay texts: nothing of them runs.
TEST_F(BridgeOnJavaScriptCore, StoredTextsCannotBreakOutOfTheScript) {
    // The first text tries to close a double-quoted literal and the second a single-quoted one.
    // The second also carries a closing script tag and U+2028, which older JavaScript treats as a
    // line end inside a literal.
    load("\"; posted.push('ran'); \"", "</script>\u2028'; posted.push('ran'); '");
    EXPECT_EQ(run("posted"), "[]");
    // Reading the address back shows that the text was kept whole; dropping or cutting it would
    // also have left posted empty.
    EXPECT_EQ(run("OrvexNative.getServerUrl()"), R"("\"; posted.push('ran'); \"")");
}

TEST(BridgeScript, EmptyValuesGiveEmptyLiterals) {
    // The searches take in the indent, the comma and the line end, so the layout of these lines in
    // the script is fixed by this test too.
    const std::string script = bridgeScript("", "");
    EXPECT_NE(script.find("  serverURL: \"\",\n"), std::string::npos);
    EXPECT_NE(script.find("  sessionToken: \"\",\n"), std::string::npos);
    EXPECT_NE(script.find("  sessionServer: \"\",\n"), std::string::npos);
}

TEST(SessionTokenFor, GivesTheTokenOnlyForTheStoredServer) {
    const std::string stored = "https://studio.example";
    // The server has to match as text, so another case in the host name is enough to give no
    // token. A token that is not a string, a missing field or a credential that is not an object
    // gives an empty result instead of an exception.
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
    // These cover what a literal can lose or misread: both kinds of quotes, backslashes, control
    // characters, U+2028 and U+2029, and emoji outside the basic plane. The last one gives its
    // length, 12, because a std::string made from the bare literal would stop at the NUL.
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
        // Read as bytes with a size, since a C string would end at the embedded NUL and the
        // comparison would miss the rest.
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
    // Only the type is checked, because invalid bytes have no exact text to come back as. The
    // quote that follows them must still be escaped, or the literal would end early and the
    // evaluation would not give a string.
    EXPECT_TRUE(jsc_value_is_string(value));
    g_object_unref(value);
    g_object_unref(context);
}

// One posted message and the action it must lead to. The body is the message as JSON text, and
// nullopt stands for a value that could not be converted.
struct DispatchCase {
    const char* name;
    MessageSender sender;
    std::optional<std::string> body;
    BridgeAction expected;
};

// The app's own page: the top frame, then the protocol and host of its origin. The refused senders
// below each differ from it in at least one of these.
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
        {"draft", top, R"({"action":"draft","form":"flash-form","fields":{"text":"要点"}})",
         Draft{"flash-form", std::map<std::string, std::string>{{"text", "要点"}}}},
        {"draft saved or discarded", top, R"({"action":"draft","form":"flash-form","fields":null})",
         Draft{"flash-form", std::nullopt}},
        {"draft without fields", top, R"({"action":"draft","form":"flash-form"})", Ignore{}},
        {"draft field not text", top, R"({"action":"draft","form":"f","fields":{"minutes":50}})",
         Ignore{}},
        {"draft fields a list", top, R"({"action":"draft","form":"f","fields":["a"]})", Ignore{}},
        {"draft form not text", top, R"({"action":"draft","form":1,"fields":null})", Ignore{}},
        {"draft from another page",
         {true, "https", "studio.example"},
         R"({"action":"draft","form":"f","fields":null})",
         Ignore{}},
    };
    // The comparison must take in the fields as well as the kind of action, since several widget
    // cases differ only in masked.
    for (const auto& c : cases)
        EXPECT_TRUE(decideMessage(c.sender, c.body) == c.expected) << c.name;
}

} // namespace
} // namespace tavu
