// The real app as a screen reader meets it: its accessibility tree read through AT-SPI from
// another process, as Orca reads it.
#include "eventually.h"
#include "process.h"
#include "test_environment.h"

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <atspi/atspi.h>
#include <gtest/gtest.h>

namespace tavu {
namespace {

struct Node {
    std::string role;
    std::string name;
    int depth = 0;
};

std::string owned(gchar* text) {
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

void collect(AtspiAccessible* accessible, int depth, std::vector<Node>& nodes) {
    if (depth > 60)
        return; // a cycle would be the toolkit's fault; the test must end all the same
    nodes.push_back({owned(atspi_accessible_get_role_name(accessible, nullptr)),
                     owned(atspi_accessible_get_name(accessible, nullptr)), depth});
    const gint children = atspi_accessible_get_child_count(accessible, nullptr);
    for (gint i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, nullptr);
        if (!child)
            continue;
        collect(child, depth + 1, nodes);
        g_object_unref(child);
    }
}

// The tree of the application that runs as `pid`; empty while it has none on the bus.
std::vector<Node> treeOf(pid_t pid) {
    std::vector<Node> nodes;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint applications = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < applications; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application)
            continue;
        if (static_cast<pid_t>(atspi_accessible_get_process_id(application, nullptr)) == pid)
            collect(application, 0, nodes);
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return nodes;
}

bool has(const std::vector<Node>& nodes, const std::string& role, const std::string& name) {
    return std::ranges::any_of(
        nodes, [&](const Node& node) { return node.role == role && node.name == name; });
}

std::string dump(const std::vector<Node>& nodes) {
    std::string text;
    for (const auto& node : nodes)
        text += std::string(static_cast<std::size_t>(node.depth) * 2, ' ') + node.role + " \"" +
                node.name + "\"\n";
    return text;
}

class Accessibility : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests otherwise run with the toolkit's accessibility off.
        ::unsetenv("GTK_A11Y");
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

} // namespace
} // namespace tavu
