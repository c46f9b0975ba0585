#include "page_bridge.h"
#include "signal_connections.h"
#include "widget_center.h"
#include "widget_data.h"
#include "workspace_fixture.h"

#include <nlohmann/json.hpp>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::runUntil;

using BridgeTest = test::WorkspaceFixture;

// What a click on a response button does: the response, then the dialog closes.
void press(AdwMessageDialog* dialog, const char* response) {
    adw_message_dialog_response(dialog, response);
    gtk_window_close(GTK_WINDOW(dialog));
}

const std::string kSnapshot = R"({"loggedIn":true,"date":"2026-12-15","count":1,"sessions":[]})";
const std::string kFramePost =
    "webkit.messageHandlers.tavu.postMessage({action:'widget', "
    "snapshot:'{}', token:'from-frame', server:'https://studio.example'})";

// Counts the "tavu" messages that reach any web view from its web process.
class ForwardedMessages {
  public:
    ForwardedMessages()
        : signal_(g_signal_lookup("user-message-received", WEBKIT_TYPE_WEB_VIEW)),
          hook_(
              g_signal_add_emission_hook(signal_, 0, &ForwardedMessages::seen, &count_, nullptr)) {}
    ~ForwardedMessages() { g_signal_remove_emission_hook(signal_, hook_); }
    int count() const { return count_; }

  private:
    static gboolean seen(GSignalInvocationHint*, guint, const GValue* values, gpointer count) {
        auto* message = WEBKIT_USER_MESSAGE(g_value_get_object(&values[1]));
        if (std::string_view(webkit_user_message_get_name(message)) == "tavu")
            ++*static_cast<int*>(count);
        return TRUE;
    }
    guint signal_;
    gulong hook_;
    int count_ = 0;
};

fs::path fixtureRoot() {
    const fs::path root = test::home() / "www";
    test::writeFile(root / "index.html",
                    "<!doctype html><html><head><title>bridge</title></head><body>"
                    "<script>window.launches = []; addEventListener('tavu:launch', "
                    "(e) => launches.push(e.detail));</script></body></html>");
    test::writeFile(root / "inner.html", "<!doctype html><p>inner</p><script>"
                                         "if (location.search == '?post') " +
                                             kFramePost + "</script>");
    return root;
}

WorkspaceViewController::Configuration withFixture() {
    WorkspaceViewController::Configuration configuration;
    configuration.contentRoot = [root = fixtureRoot()] { return root; };
    return configuration;
}

json credential() {
    return WidgetData::read(WidgetData::credentialFile);
}

TEST_F(BridgeTest, PageSeesTheStoredAddressAndTheTokenOfThatServerOnly) {
    WidgetData::publish(kSnapshot, "tok/1", test::kStoredServer, true);
    startAndWaitUntilReady(withFixture());
    EXPECT_EQ(
        js("return [OrvexNative.serverURL, OrvexNative.getServerUrl(), "
           "OrvexNative.sessionToken, OrvexNative.sessionServer, OrvexNative.getSavedSession(), "
           "OrvexNative.consumeLaunchAction()]"),
        R"(["https://studio.example","https://studio.example","tok/1","https://studio.example","tok/1",""])");

    // A credential of another server: no token for this one.
    WidgetData::publish(kSnapshot, "tok-2", "https://STUDIO.example", true);
    js("location.reload(); return 0;");
    runUntil([&] { return js("return OrvexNative.sessionToken") == "\"\""; });
    EXPECT_EQ(js("return [OrvexNative.serverURL, OrvexNative.sessionToken]"),
              R"(["https://studio.example",""])");
}

TEST_F(BridgeTest, WidgetMessagePublishesAndSignalsTheWidgets) {
    startAndWaitUntilReady(withFixture());
    js("OrvexNative.publishWidget(" + json(kSnapshot).dump() +
       ", 'tok-9', 'HTTPS://studio.example:443/', false); return 0;");
    ASSERT_TRUE(runUntil([] { return credential().contains("token"); }));
    EXPECT_EQ(credential()["token"], "tok-9");
    EXPECT_EQ(credential()["server"], "https://studio.example");
    EXPECT_EQ(credential()["masked"], false);
    EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile), json::parse(kSnapshot));
    EXPECT_TRUE(runUntil([] { return fs::exists(*WidgetCenter::reloadMarker()); }))
        << "the widgets are told once the files are written";
    EXPECT_EQ(js("return [OrvexNative.sessionToken, OrvexNative.sessionServer]"),
              R"(["tok-9","HTTPS://studio.example:443/"])");

    // Masked given as a number is not a boolean: masked true. An empty token signs out.
    js("webkit.messageHandlers.tavu.postMessage({action:'widget', snapshot:'{}', token:'t', "
       "server:'https://studio.example', masked:0}); return 0;");
    ASSERT_TRUE(runUntil([] { return credential()["token"] == "t"; }));
    EXPECT_EQ(credential()["masked"], true);
    js("OrvexNative.publishWidget('{}', '', '', false); return 0;");
    ASSERT_TRUE(runUntil([] { return credential().empty(); }));
    EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile), json::object());
}

// A page that posts many messages in one go: the first go at once, the rest together, and the
// app takes them all, the last publish last (the one stored). A later message, posted on its
// own, marks the end: what the burst held has been handed on before it.
TEST_F(BridgeTest, ABurstOfMessagesArrivesInOrder) {
    startAndWaitUntilReady(withFixture());
    js("for (let i = 0; i < 100; ++i) OrvexNative.publishWidget('{}', 't' + i, "
       "'https://studio.example', true); return 0;");
    ASSERT_TRUE(runUntil([] { return credential().value("token", "") == "t99"; }))
        << credential().dump();
    js("OrvexNative.publishWidget('{}', 'end', 'https://studio.example', true); return 0;");
    EXPECT_TRUE(runUntil([] { return credential().value("token", "") == "end"; }))
        << credential().dump();
}

// A burst of new addresses: the last is stored and the page starts anew with it, a few times
// at most (a batch of the burst's first messages may come on its own), not once for each.
TEST_F(BridgeTest, ABurstOfAddressesStartsThePageAnewWithTheLast) {
    startAndWaitUntilReady(withFixture());
    int loads = 0;
    SignalConnections connections;
    connections.connect(
        controller->webView(), "load-changed",
        +[](WebKitWebView*, WebKitLoadEvent event, int* loads) {
            *loads += event == WEBKIT_LOAD_STARTED;
        },
        &loads);
    js("window.before = true; for (let i = 0; i < 300; ++i) "
       "webkit.messageHandlers.tavu.postMessage({action:'server', url:'https://s' + i + "
       "'.example'}); return 0;");
    ASSERT_TRUE(runUntil([&] {
        return test::settingsOnDisk().text("tavu.serverURL") == "https://s299.example" &&
               !webkit_web_view_is_loading(controller->webView()) &&
               js("return window.before === undefined && "
                  "localStorage.getItem('orvex_api_base');") == R"("https://s299.example")";
    }));
    EXPECT_GE(loads, 1);
    EXPECT_LE(loads, 3) << "one start of the page for each address";
}

// A message of the page as the web process sends it: main frame, origin, a JSON body.
GObjectPtr<WebKitUserMessage> pageMessage(const std::string& body) {
    return retain(webkit_user_message_new(
        "tavu", g_variant_new("(bsbs)", TRUE, "tavu://localhost", TRUE, body.c_str())));
}

// The JSON of a large message, of a publish and of a burst is parsed off the main loop; each
// message keeps its place among the others.
TEST(PageMessages, MessagesDecidedOffTheMainLoopKeepTheirPlaceInTheOrder) {
    std::vector<std::string> tokens;
    PageMessages messages([&](PageBridge::Message& message) {
        if (const auto* publish = std::get_if<bridge::Publish>(&message.action)) {
            EXPECT_TRUE(message.checked && message.checked->change) << "checked off the main loop";
            tokens.push_back(publish->token);
        } else {
            tokens.push_back("other");
        }
    });
    // As the bridge posts a publish: "action" first.
    const auto publish = [](const std::string& token, std::size_t filler) {
        return nlohmann::ordered_json({{"action", "widget"},
                                       {"snapshot", "{}"},
                                       {"token", token},
                                       {"server", "https://studio.example"},
                                       {"filler", std::string(filler, 'x')}})
            .dump();
    };
    const auto burst = [](const std::vector<std::string>& bodies) {
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a(bsbs)"));
        for (const auto& body : bodies)
            g_variant_builder_add(&all, "(bsbs)", TRUE, "tavu://localhost", TRUE, body.c_str());
        return retain(webkit_user_message_new("tavu", g_variant_new("(a(bsbs))", &all)));
    };
    const std::size_t large = PageMessages::kLargeMessage;
    messages.receive(pageMessage("{\"action\":\"none\"}").get());
    EXPECT_EQ(tokens, std::vector<std::string>{"other"}) << "a small message goes at once";
    messages.receive(pageMessage(publish("a", 0)).get());
    messages.receive(pageMessage(publish("large-1", large)).get());
    messages.receive(pageMessage("{\"action\":\"none\"}").get());
    messages.receive(burst({publish("b1", 0), "{\"action\":\"none\"}", publish("b2", 0)}).get());
    messages.receive(retain(webkit_user_message_new("tavu", g_variant_new("(s)", "x"))).get());
    messages.receive(pageMessage(publish("large-2", 2 * large)).get());
    messages.receive(pageMessage(publish("c", 0)).get());
    EXPECT_EQ(tokens.size(), 1u) << "the rest waits for the publish before it";
    ASSERT_TRUE(runUntil([&] { return tokens.size() == 9; }));
    EXPECT_EQ(tokens, (std::vector<std::string>{"other", "a", "large-1", "other", "b1", "other",
                                                "b2", "large-2", "c"}))
        << "in the order they came; the one of another form is dropped";
}

// A burst of many messages is handed on a few milliseconds' worth at a time: the main loop
// turns meanwhile.
TEST(PageMessages, ABurstIsHandedOnInSlices) {
    std::size_t handled = 0;
    PageMessages messages([&](PageBridge::Message&) {
        ++handled;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a(bsbs)"));
    for (int i = 0; i < 1000; ++i)
        g_variant_builder_add(&all, "(bsbs)", TRUE, "tavu://localhost", TRUE, "{}");
    messages.receive(
        retain(webkit_user_message_new("tavu", g_variant_new("(a(bsbs))", &all))).get());
    // A frame clock's beat: it waits while anything of higher priority is ready.
    int frames = 0;
    const guint clock = g_timeout_add_full(
        GDK_PRIORITY_REDRAW, 1,
        [](gpointer counted) -> gboolean {
            ++*static_cast<int*>(counted);
            return G_SOURCE_CONTINUE;
        },
        &frames, nullptr);
    int turns = 0;
    ASSERT_TRUE(runUntil([&] {
        ++turns;
        return handled == 1000;
    }));
    g_source_remove(clock);
    EXPECT_GE(turns, 10) << "1000 × 0.1 ms is handed on over several turns of the main loop";
    EXPECT_GE(frames, 10) << "the window is drawn between them";
}

TEST_F(BridgeTest, MessagesFromFramesOtherThanTheTopPageNeverLeaveTheWebProcess) {
    startAndWaitUntilReady(withFixture());
    const ForwardedMessages forwarded;
    js(R"(
        const frames = [['inner', 'tavu://localhost/inner.html', null],
                        ['sandboxed', 'tavu://localhost/inner.html', 'allow-scripts'],
                        ['srcdoc', null, null],
                        ['blank', 'about:blank', null],
                        ['data', `data:text/html,<script>)" +
       kFramePost + R"(</script>`, null]];
        window.loaded = [];
        for (const [id, src, sandbox] of frames) {
            const frame = document.createElement('iframe');
            frame.id = id;
            frame.addEventListener('load', () => loaded.push(id));
            if (sandbox) frame.setAttribute('sandbox', sandbox);
            if (src) frame.src = src; else frame.srcdoc = '<p>srcdoc</p>';
            document.body.append(frame);
        }
        return 0;)");
    // The frames that load have loaded: ours, and about:blank (the app cancels the navigations
    // to srcdoc and data: documents, so those keep the empty document they began with).
    ASSERT_TRUE(runUntil([&] {
        return js("return ['inner', 'sandboxed', 'blank'].every((id) => loaded.includes(id))") ==
               "true";
    })) << js("return loaded");
    // The same-origin frames are reachable from the page; the sandboxed one posts by itself.
    EXPECT_EQ(js("for (const id of ['inner', 'srcdoc', 'blank']) "
                 "document.getElementById(id).contentWindow." +
                 kFramePost + "; return 1"),
              "1");
    // The sandboxed frame posts from its own script, which has run once it has loaded.
    js("loaded = []; document.getElementById('sandboxed').src = "
       "'tavu://localhost/inner.html?post'; return 0;");
    ASSERT_TRUE(runUntil([&] { return js("return loaded") == R"(["sandboxed"])"; }));
    // A later message from the page itself proves the earlier ones were handled (in order).
    js("webkit.messageHandlers.tavu.postMessage({action:'server', url:'https://later.example'}); "
       "return 0;");
    ASSERT_TRUE(runUntil(
        [] { return test::settingsOnDisk().text("tavu.serverURL") == "https://later.example"; }));
    EXPECT_EQ(forwarded.count(), 1) << "a frame's message reached the app";
    EXPECT_FALSE(fs::exists(*WidgetData::container() / "credential.json"));
}

// The sender's origin is judged by its scheme and host: a port of the app's own content, or a
// document URL that strict parsers refuse, still leaves the page heard.
TEST_F(BridgeTest, TheAppsOwnPageIsHeardWhateverItsPortOrFragment) {
    startAndWaitUntilReady(withFixture());
    struct Page {
        const char* script; // how the page comes to be
        const char* uri;
        const char* server;
    };
    const Page pages[] = {
        {"location.href = 'tavu://localhost:8080/index.html'", "tavu://localhost:8080/index.html",
         "https://port.example"},
        {"history.replaceState(null, '', '#%zz')", "tavu://localhost:8080/index.html#%zz",
         "https://fragment.example"},
    };
    for (const auto& [script, page, server] : pages) {
        js(std::string(script) + "; return 0;");
        ASSERT_TRUE(runUntil([&] {
            return std::string_view(webkit_web_view_get_uri(controller->webView())) == page &&
                   !webkit_web_view_is_loading(controller->webView());
        })) << page;
        js(std::string("window.before = true; "
                       "webkit.messageHandlers.tavu.postMessage({action:'server', url:'") +
           server + "'}); return 0;");
        EXPECT_TRUE(runUntil([&] {
            return test::settingsOnDisk().text("tavu.serverURL") == server;
        })) << page;
        // A taken address starts the page anew.
        ASSERT_TRUE(runUntil([&] {
            return !webkit_web_view_is_loading(controller->webView()) &&
                   js("return window.before === undefined;") == "true";
        })) << page;
    }
}

// An address the app refuses is said in the app's own words, and the page keeps the stored
// address and its session; a taken one starts the page anew with it, signed out.
TEST_F(BridgeTest, ServerMessageStoresOnlyAcceptedAddresses) {
    WidgetData::publish(kSnapshot, "tok", test::kStoredServer, true);
    startAndWaitUntilReady(withFixture());
    const std::string stored = json(test::kStoredServer).dump();
    for (const char* refused :
         {"http://203.0.113.7", "https://studio.example/api", "ftp://x", ""}) {
        // The page takes the address at once; the app's answer gives the stored one back.
        js(std::string("OrvexNative.setServerUrl('") + refused + "'); return 0;");
        EXPECT_TRUE(runUntil([&] { return js("return OrvexNative.getServerUrl()") == stored; }))
            << refused;
        EXPECT_EQ(js("return OrvexNative.getSavedSession()"), "\"tok\"") << refused;
    }
    const ForwardedMessages forwarded;
    js("webkit.messageHandlers.tavu.postMessage({action:'Server', url:'https://a.example'}); "
       "webkit.messageHandlers.tavu.postMessage('server'); "
       "webkit.messageHandlers.tavu.postMessage({action:'server', url:5}); return 0;");
    ASSERT_TRUE(runUntil([&] { return forwarded.count() == 3; }));
    EXPECT_EQ(test::settingsOnDisk().text("tavu.serverURL"), test::kStoredServer);
    EXPECT_EQ(credential()["token"], "tok");
    const auto alerts = test::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u) << "one alert for the same refusal";
    EXPECT_EQ(alerts[0].second, "请填写工作室服务器的根地址：https://…（http:// "
                                "仅可用于本机或内网），不含账号、路径或查询参数。");
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = g_list_model_get_n_items(toplevels); i-- > 0;) {
        const GObjectPtr<GObject> item(G_OBJECT(g_list_model_get_item(toplevels, i)));
        if (ADW_IS_MESSAGE_DIALOG(item.get()))
            press(ADW_MESSAGE_DIALOG(item.get()), "ok");
    }

    const auto take = [&](const std::string& address) {
        js("window.before = true; OrvexNative.setServerUrl('" + address + "'); return 0;");
        return runUntil([&] {
            return !webkit_web_view_is_loading(controller->webView()) &&
                   js("return window.before === undefined;") == "true";
        });
    };
    ASSERT_TRUE(take("https://studio.example/")); // the same server, written otherwise
    EXPECT_EQ(js("return [OrvexNative.getServerUrl(), OrvexNative.getSavedSession()];"),
              "[" + stored + ",\"tok\"]")
        << "the same server keeps the session";

    ASSERT_TRUE(take("http://192.168.1.20:8080/"));
    EXPECT_TRUE(runUntil([] {
        return test::settingsOnDisk().text("tavu.serverURL") == "http://192.168.1.20:8080";
    }));
    EXPECT_TRUE(runUntil([] { return credential().empty(); }))
        << "another server withdraws the session";
    EXPECT_EQ(js("return [OrvexNative.getServerUrl(), OrvexNative.getSavedSession()];"),
              R"(["http://192.168.1.20:8080",""])");
    EXPECT_TRUE(test::visibleAlerts().empty());
}

TEST_F(BridgeTest, SettingsDialogSavesAndReloadsThePage) {
    startAndWaitUntilReady(withFixture());
    js("OrvexNative.showServerSettings(); return 0;");
    AdwMessageDialog* dialog = nullptr;
    ASSERT_TRUE(runUntil([&] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            GObjectPtr<GObject> item(G_OBJECT(g_list_model_get_item(toplevels, i)));
            if (ADW_IS_MESSAGE_DIALOG(item.get()))
                dialog = ADW_MESSAGE_DIALOG(item.get());
        }
        return dialog != nullptr;
    }));
    EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "连接朗序后台");
    EXPECT_STREQ(adw_message_dialog_get_body(dialog), "请填写由服务方提供的 HTTPS 服务器根地址。");
    GtkWidget* entry = adw_message_dialog_get_extra_child(dialog);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), test::kStoredServer);
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "https://工作室服务域名");
    EXPECT_STREQ(adw_message_dialog_get_response_label(dialog, "later"), "稍后设置");
    EXPECT_STREQ(adw_message_dialog_get_response_label(dialog, "save"), "保存并进入");

    // While it is open, another request shows nothing more.
    const ForwardedMessages forwarded;
    js("OrvexNative.showServerSettings(); return 0;");
    ASSERT_TRUE(runUntil([&] { return forwarded.count() == 1; }));
    EXPECT_EQ(test::visibleAlerts().size(), 1u);

    gtk_editable_set_text(GTK_EDITABLE(entry), "  https://new.example:8443/// ");
    press(dialog, "save");
    ASSERT_TRUE(runUntil(
        [&] { return js("return OrvexNative.serverURL") == "\"https://new.example:8443\""; }));
    EXPECT_EQ(js("return localStorage.getItem('orvex_api_base')"), R"("https://new.example:8443")");
    EXPECT_TRUE(runUntil([] {
        return test::settingsOnDisk().text("tavu.serverURL") == "https://new.example:8443";
    }));
}

TEST_F(BridgeTest, DialogRefusesABadAddressWithAMessage) {
    startAndWaitUntilReady(withFixture());
    js("OrvexNative.showServerSettings(); return 0;");
    ASSERT_TRUE(runUntil([] { return !test::visibleAlerts().empty(); }));
    GListModel* toplevels = gtk_window_get_toplevels();
    AdwMessageDialog* dialog = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        GObjectPtr<GObject> item(G_OBJECT(g_list_model_get_item(toplevels, i)));
        if (ADW_IS_MESSAGE_DIALOG(item.get()))
            dialog = ADW_MESSAGE_DIALOG(item.get());
    }
    gtk_editable_set_text(GTK_EDITABLE(adw_message_dialog_get_extra_child(dialog)),
                          "https://user@new.example/path");
    press(dialog, "save");
    ASSERT_TRUE(runUntil([] {
        const auto alerts = test::visibleAlerts();
        return alerts.size() == 1 &&
               alerts[0].second == "只填写服务器的根地址，不含账号、路径或查询参数。";
    }));
    EXPECT_EQ(test::settingsOnDisk().text("tavu.serverURL"), test::kStoredServer);
}

TEST_F(BridgeTest, DialogOpensByItselfWhenNoServerIsStored) {
    SettingsPreferences().set("tavu.serverURL", "");
    startAndWaitUntilReady(withFixture());
    ASSERT_TRUE(runUntil([] { return !test::visibleAlerts().empty(); }));
    EXPECT_EQ(test::visibleAlerts()[0].first, "连接朗序后台");
}

TEST_F(BridgeTest, BundledServerFileAppliesANewHttpsValueOnce) {
    const fs::path root = fixtureRoot();
    test::writeFile(root / "server-config.json", R"({"serverUrl":"https://bundled.example/"})");
    WorkspaceViewController::Configuration configuration;
    configuration.contentRoot = [root] { return root; };
    startAndWaitUntilReady(configuration);
    EXPECT_EQ(js("return OrvexNative.serverURL"), "\"https://bundled.example\"");
    const auto preferences = test::settingsOnDisk();
    EXPECT_EQ(preferences.text("tavu.bundledServerURL"), "https://bundled.example");
    EXPECT_EQ(preferences.text("tavu.previousServerURL"), test::kStoredServer);
}

// An administrator's file in the system configuration wins over the one shipped in the package.
TEST_F(BridgeTest, TheAdministratorsServerFileWinsOverTheBundledOne) {
    const fs::path root = fixtureRoot();
    test::writeFile(root / "server-config.json", R"({"serverUrl":"https://bundled.example/"})");
    const fs::path system = test::home() / "etc/tavu/server-config.json";
    test::writeFile(system, R"({"serverUrl":"https://studio.lan.example:8443"})");
    WorkspaceViewController::Configuration configuration;
    configuration.contentRoot = [root] { return root; };
    configuration.systemServerConfig = system;
    startAndWaitUntilReady(configuration);
    EXPECT_EQ(js("return OrvexNative.serverURL"), "\"https://studio.lan.example:8443\"");
}

TEST_F(BridgeTest, LaunchBeforeTheFirstLoadIsDeliveredOnceAfterIt) {
    start(withFixture());
    controller->acceptLaunch("tavu://booking");
    controller->acceptLaunch("tavu://record/A-17/");
    controller->acceptLaunch("tavu://Booking"); // refused: the pending action stays
    EXPECT_EQ(controller->launchAction(), "record:A-17");
    ASSERT_TRUE(runUntil([&] { return controller->webReady(); }));
    EXPECT_TRUE(runUntil([&] { return js("return launches") == R"(["record:A-17"])"; }));
    EXPECT_EQ(controller->launchAction(), "");

    controller->acceptLaunch("tavu://client-create");
    EXPECT_TRUE(runUntil([&] { return js("return launches.length") == "2"; }));
    EXPECT_EQ(js("return launches"), R"(["record:A-17","client-create"])");
    // The reloaded page has finished loading (when a launch would be delivered), and the
    // engine runs the app's scripts in order: one of ours after it closes the check.
    js("window.before = true; location.reload(); return 0;");
    ASSERT_TRUE(runUntil([&] {
        return !webkit_web_view_is_loading(controller->webView()) &&
               js("return window.before === undefined") == "true";
    }));
    EXPECT_EQ(js("return launches"), "[]") << "nothing is delivered twice";
}

} // namespace
} // namespace tavu
