#pragma once

#include "scene_delegate.h"
#include "test_environment.h"
#include "workspace_view_controller.h"

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tavu::test {

// Spins the GLib main loop until `done` holds or `limit` passes; returns `done()`.
bool runUntil(const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(30));

// Spins the main loop for `duration`, for checks that something does *not* happen.
void runFor(std::chrono::milliseconds duration);

// Runs `body` as the body of an async JavaScript function in the page and returns its
// result as JSON text (awaiting a returned promise); an exception gives "error: <message>".
std::string callJavaScript(WebKitWebView* view, const std::string& body);

// The app's alerts that are on screen: (heading, body) of every AdwMessageDialog.
std::vector<std::pair<std::string, std::string>> visibleAlerts();

// The programs' settings as the tests' backend (GSETTINGS_BACKEND=keyfile, in the test's HOME)
// has them on disk now, whichever process wrote them. Settings are set through the default
// backend (SettingsPreferences()), which writes the file at once.
SettingsPreferences settingsOnDisk();

// The test program's one registered application, as a program has one for its life.
GtkApplication* testApplication();

// Every widget of `type` under `root` (itself included), depth first.
template <typename Found> void findAll(GtkWidget* root, GType type, std::vector<Found*>& found) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type))
        found.push_back(reinterpret_cast<Found*>(root));
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child))
        findAll(child, type, found);
}

// The visible label under `root` that reads `text` (as shown, its markup rendered), if any.
inline GtkLabel* visibleLabel(GtkWidget* root, std::string_view text) {
    std::vector<GtkLabel*> labels;
    findAll(root, GTK_TYPE_LABEL, labels);
    for (GtkLabel* label : labels)
        if (gtk_widget_is_visible(GTK_WIDGET(label)) && text == gtk_label_get_text(label))
            return label;
    return nullptr;
}

// The first widget of `type` under `root` (itself included), depth first; null when none is.
template <typename Found> Found* findWidget(GtkWidget* root, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type))
        return reinterpret_cast<Found*>(root);
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child))
        if (Found* found = findWidget<Found>(child, type))
            return found;
    return nullptr;
}

// The first widget under `root` (itself included), depth first, that `matches`; null when none.
inline GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches) {
    if (matches(root))
        return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = findWidget(child, matches))
            return found;
    return nullptr;
}

// Presses `keys` (as GTK writes a trigger: "<Control>q", "Escape") in `widget`: the shortcut of
// its own controllers those keys trigger runs as a key press runs it. False when none does.
inline bool pressShortcut(GtkWidget* widget, std::string_view keys) {
    const GObjectPtr<GListModel> controllers(gtk_widget_observe_controllers(widget));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        const GObjectPtr<GObject> controller(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (!GTK_IS_SHORTCUT_CONTROLLER(controller.get()))
            continue;
        auto* shortcuts = G_LIST_MODEL(controller.get());
        for (guint j = 0; j < g_list_model_get_n_items(shortcuts); ++j) {
            const GObjectPtr<GtkShortcut> shortcut(
                GTK_SHORTCUT(g_list_model_get_item(shortcuts, j)));
            const GCharPtr trigger(
                gtk_shortcut_trigger_to_string(gtk_shortcut_get_trigger(shortcut.get())));
            // An alternative reads "Escape|<Control>w".
            const std::string written = std::string("|") + trigger.get() + "|";
            if (written.find(std::string("|") + std::string(keys) + "|") != std::string::npos) {
                gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut.get()),
                                             GTK_SHORTCUT_ACTION_EXCLUSIVE, widget, nullptr);
                return true;
            }
        }
    }
    return false;
}

// The first visible toplevel window of `type`, or null.
template <typename Shown> Shown* shownWindow(GType type) {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        GObject* item = G_OBJECT(g_list_model_get_item(toplevels, i));
        g_object_unref(item); // the list keeps it
        if (G_TYPE_CHECK_INSTANCE_TYPE(item, type) && gtk_widget_get_visible(GTK_WIDGET(item)))
            return reinterpret_cast<Shown*>(item);
    }
    return nullptr;
}

// The server address the fixture stores before each test.
inline constexpr char kStoredServer[] = "https://studio.example";

// Fails the running test if any object given to watch() outlives close(): a web view, web
// context or window that stays alive after its owner went is a leak or a cycle.
class LifetimeWatch {
  public:
    LifetimeWatch() = default;
    LifetimeWatch(const LifetimeWatch&) = delete;
    LifetimeWatch& operator=(const LifetimeWatch&) = delete;
    ~LifetimeWatch() { forget(); }

    void watch(gpointer object, std::string what);
    // Waits a little for the watched objects to go, then fails the test for each one left.
    void expectAllGone();

  private:
    void forget();
    struct Watched {
        gpointer object;
        std::string what;
    };
    std::list<Watched> watched_; // weak pointers point into the list's nodes
};

// A real workspace scene on the test's X display: the app's own SceneDelegate makes the window
// and the controller and tears them down in the program's order (the window's destruction frees
// the controller). Everything it made must be gone when the test ends.
class WorkspaceFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window and the controller and loads the start page.
    void start(WorkspaceViewController::Configuration configuration = {});
    // start() and wait for the first finished load.
    void startAndWaitUntilReady(WorkspaceViewController::Configuration configuration = {});
    // Destroys the window as the quit action or the end of the session does, then checks that
    // the window, the web view and its context are gone.
    void closeWindow();

    std::string js(const std::string& body) { return callJavaScript(controller->webView(), body); }

    GtkApplication* application = nullptr;
    std::unique_ptr<SceneDelegate> scene;
    GtkWindow* window = nullptr;
    WorkspaceViewController* controller = nullptr;
    LifetimeWatch lifetimes;
};

} // namespace tavu::test
