// The real app as a screen reader meets it: its accessibility tree read through AT-SPI from
// another process, as Orca reads it.
#include "eventually.h"
#include "gobject_ptr.h"
#include "process.h"
#include "settings.h"
#include "test_environment.h"
#include "webdriver_session.h"

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace tavu {
namespace {

using namespace std::chrono_literals;

struct Node {
    std::string role;
    std::string name;
    int depth = 0;
    std::string live; // the live region's politeness ("polite", "assertive"), "" for none
    std::string text; // what a screen reader reads of a paragraph, a label, a field
    GObjectPtr<AtspiAccessible> accessible;
};

std::string owned(gchar* text) {
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

std::string liveOf(AtspiAccessible* accessible) {
    GHashTable* attributes = atspi_accessible_get_attributes(accessible, nullptr);
    if (!attributes)
        return "";
    const auto* live = static_cast<const char*>(g_hash_table_lookup(attributes, "live"));
    std::string text = live ? live : "";
    g_hash_table_unref(attributes);
    return text;
}

std::string textOf(AtspiAccessible* accessible) {
    if (!ATSPI_IS_TEXT(accessible))
        return "";
    return owned(atspi_text_get_text(ATSPI_TEXT(accessible), 0, -1, nullptr));
}

void collect(AtspiAccessible* accessible, int depth, std::vector<Node>& nodes) {
    if (depth > 60)
        return; // a cycle would be the toolkit's fault; the test must end all the same
    nodes.push_back({owned(atspi_accessible_get_role_name(accessible, nullptr)),
                     owned(atspi_accessible_get_name(accessible, nullptr)), depth,
                     liveOf(accessible), textOf(accessible),
                     GObjectPtr<AtspiAccessible>(ATSPI_ACCESSIBLE(g_object_ref(accessible)))});
    const gint children = atspi_accessible_get_child_count(accessible, nullptr);
    for (gint i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, nullptr);
        if (!child)
            continue;
        collect(child, depth + 1, nodes);
        g_object_unref(child);
    }
}

// The tree of the first application on the accessibility bus that `matches`; empty while none.
std::vector<Node> treeOf(const std::function<bool(AtspiAccessible*)>& matches) {
    std::vector<Node> nodes;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nodes; // the registry is not there (yet)
    const gint applications = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < applications && nodes.empty(); ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application)
            continue;
        if (matches(application))
            collect(application, 0, nodes);
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return nodes;
}

// The tree of the application that runs as `pid`.
std::vector<Node> treeOf(pid_t pid) {
    return treeOf([pid](AtspiAccessible* application) {
        return static_cast<pid_t>(atspi_accessible_get_process_id(application, nullptr)) == pid;
    });
}

const Node* find(const std::vector<Node>& nodes, const std::string& role, const std::string& name) {
    const auto found = std::ranges::find_if(
        nodes, [&](const Node& node) { return node.role == role && node.name == name; });
    return found == nodes.end() ? nullptr : &*found;
}

bool has(const std::vector<Node>& nodes, const std::string& role, const std::string& name) {
    return find(nodes, role, name) != nullptr;
}

std::string dump(const std::vector<Node>& nodes) {
    std::string text;
    for (const auto& node : nodes)
        text += std::string(static_cast<std::size_t>(node.depth) * 2, ' ') + node.role + " \"" +
                node.name + "\"" + (node.live.empty() ? "" : " live:" + node.live) +
                (node.text.empty() || node.text == node.name ? "" : " [" + node.text + "]") + "\n";
    return text;
}

// The accessibility bus and its registry are started and answering before libatspi's first
// question: asked while the registry still starts, the library fails inside itself.
void startRegistry() {
    const GObjectPtr<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_TRUE(session);
    const VariantPtr address(g_dbus_connection_call_sync(
        session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr));
    ASSERT_TRUE(address) << "no accessibility bus (it comes with at-spi2-core)";
    const char* text = nullptr;
    g_variant_get(address.get(), "(&s)", &text);
    const GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        text,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    ASSERT_TRUE(bus);
    ASSERT_TRUE(test::eventually([&] {
        return VariantPtr(g_dbus_connection_call_sync(
                   bus.get(), "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                   "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                   10'000, nullptr, nullptr)) != nullptr;
    })) << "the accessibility registry does not answer";
}

class Accessibility : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests otherwise run with the toolkit's accessibility off.
        ::unsetenv("GTK_A11Y");
        startRegistry();
        ASSERT_EQ(atspi_init(), 0) << "AT-SPI did not start (its bus comes with at-spi2-core)";
    }
    void TearDown() override { atspi_exit(); }
};

// On a fresh profile the app opens with its first-start dialog: every control a screen reader
// reaches there has a name of words, never the toolkit's class name or a mnemonic's marks.
// (Containers and fillers the toolkit itself names by class, GTK 4.8's scroll bars among them,
// are the toolkit's.)
TEST_F(Accessibility, EveryControlIsNamedInWords) {
    const test::Process app({TAVU_BUILD_DIR "/bin/tavu"}, test::home() / "app.log");
    std::vector<Node> nodes;
    ASSERT_TRUE(test::eventually(
        [&] {
            nodes = treeOf(app.pid());
            return has(nodes, "text", "服务器地址");
        },
        std::chrono::seconds(60)))
        << dump(nodes) << test::readFile(test::home() / "app.log");
    EXPECT_TRUE(has(nodes, "toggle button", "主菜单") || has(nodes, "push button", "主菜单"))
        << dump(nodes);
    const std::regex codeName("^Gtk[A-Z]|^Adw[A-Z]|_[A-Z]\\)");
    // GTK 4.10 and later say "button" where 4.8 says "push button".
    const std::set<std::string> controls = {
        "push button", "button",    "toggle button", "text",        "password text", "check box",
        "menu item",   "combo box", "link",          "spin button", "slider"};
    int reached = 0;
    for (const auto& node : nodes) {
        if (!controls.contains(node.role))
            continue;
        ++reached;
        EXPECT_FALSE(std::regex_search(node.name, codeName))
            << node.role << " \"" << node.name << "\"\n"
            << dump(nodes);
    }
    EXPECT_GE(reached, 4) << dump(nodes);
}

// The page as a screen reader meets it (GTK 4.10 and later give the web view's content to
// AT-SPI; 4.8 gives it no children): with screen reading switched on, a counsellor signs in by
// the fields' labels, hears a failure in a live region, reaches the views' buttons and reads the
// day's sessions as a list.
TEST_F(Accessibility, TheCounsellorSignsInAndReadsTheDayByScreenReader) {
    if (gtk_get_major_version() == 4 && gtk_get_minor_version() < 10)
        GTEST_SKIP() << "GTK " << gtk_get_minor_version()
                     << " gives the web view no accessible children";
    const int port = test::freePort();
    const test::Process studio(
        {TAVU_BUILD_DIR "/bin/tavu-demo-server", "--port", std::to_string(port)},
        test::home() / "studio.log");
    ASSERT_TRUE(test::eventually(
        [&] { return bool(httplib::Client("127.0.0.1", port).Get("/api/health")); }));
    const GObjectPtr<GSettings> settings = Settings::open();
    g_settings_set_string(settings.get(), "server-url",
                          ("http://127.0.0.1:" + std::to_string(port)).c_str());
    g_settings_sync();
    // As a screen reader says when it starts.
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    const VariantPtr set(g_dbus_connection_call_sync(
        bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "ScreenReaderEnabled",
                      g_variant_new_boolean(TRUE)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr));
    ASSERT_TRUE(set) << "screen reading could not be switched on";

    // The counsellor's hands are WebDriver's (the app in its automation mode); what a screen
    // reader hears is read through AT-SPI.
    test::WebDriverSession app(TAVU_BUILD_DIR "/bin/tavu", test::home() / "app.log");
    ASSERT_TRUE(app.started()) << test::readFile(test::home() / "app.log");
    std::vector<Node> nodes;
    const auto reads = [&](const std::function<bool()>& holds) {
        return test::eventually(
            [&] {
                nodes = treeOf([](AtspiAccessible* application) {
                    return owned(atspi_accessible_get_name(application, nullptr)) == "tavu";
                });
                return holds();
            },
            60s);
    };
    // A field by its label (the engine names a field by its label's words and what it holds).
    const auto field = [&](const char* role, const std::string& label) -> const Node* {
        const auto found = std::ranges::find_if(nodes, [&](const Node& node) {
            return node.role == role && (node.name == label || node.name.starts_with(label + " "));
        });
        return found == nodes.end() ? nullptr : &*found;
    };
    ASSERT_TRUE(reads([&] { return field("entry", "用户名") && field("password text", "密码"); }))
        << dump(nodes) << test::readFile(test::home() / "app.log");
    EXPECT_TRUE(has(nodes, "heading", "登录")) << dump(nodes);
    for (const char* view : {"今日排班", "新建预约", "新建来访", "快速记录", "设置", "登录"})
        EXPECT_TRUE(has(nodes, "push button", view) || has(nodes, "button", view)) << view << "\n"
                                                                                   << dump(nodes);

    const auto signIn = [&](const char* password) {
        app.execute(std::string("const form = document.getElementById('sign-in');"
                                "form.username.value = 'demo'; form.password.value = '") +
                    password + "'; form.requestSubmit();");
    };
    // A failure is said at once: the notice is an assertive live region that holds it.
    signIn("wrong");
    EXPECT_TRUE(reads([&] {
        for (auto region = nodes.begin(); region != nodes.end(); ++region) {
            if (region->live != "assertive")
                continue;
            for (auto inside = std::next(region);
                 inside != nodes.end() && inside->depth > region->depth; ++inside)
                if (inside->text == "用户名或密码不正确")
                    return true;
        }
        return false;
    })) << dump(nodes);

    // Signed in, the day's sessions are read as a list, one item each (a list drawn without
    // bullets is still a list).
    signIn("tavu-demo");
    EXPECT_TRUE(reads([&] {
        const auto list =
            std::ranges::find_if(nodes, [](const Node& node) { return node.role == "list"; });
        int items = 0;
        if (list != nodes.end())
            for (auto inside = std::next(list);
                 inside != nodes.end() && inside->depth > list->depth; ++inside)
                items += inside->role == "list item" && inside->depth == list->depth + 1;
        return std::ranges::any_of(nodes,
                                   [](const Node& node) {
                                       return node.role == "heading" &&
                                              node.name.starts_with("今日排班 · ");
                                   }) &&
               items == 4;
    })) << dump(nodes);
}

} // namespace
} // namespace tavu
