/*
 * Lets a test wait while GTK and WebKit work: every wait runs the default main context, since
 * signals, page loads and script results are delivered there. The fixture opens the app's scene on
 * one shared application, hands its main objects to a lifetime watch and, when it closes, expects
 * them all to be freed. The helpers between read alerts, script results and stored settings.
 */
#include "workspace_fixture.h"

#include "settings.h"

#include <algorithm>

#include <adwaita.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

namespace tavu::test {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The main loop blocks until something of ours happens (a signal, a reply, a timeout) and
    // `done` is asked after each; a short tick of its own also asks about what happens
    // elsewhere (another process's files), without spinning.
    constexpr auto kTick = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is asked before the time is checked, so something that comes true during the
    // last turn still counts, and a limit of zero still asks once.
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return false;
        // Wakes the blocking iteration after 20 ms at most, or sooner near the end: with 5 ms left
        // the tick is 5 ms.
        const UniquePtr<GSource, g_source_unref> tick(
            g_timeout_source_new(static_cast<guint>(std::min(left, kTick).count())));
        g_source_set_callback(
            tick.get(), +[](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick.get(), nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // Another source may have ended the iteration first; the tick would then stay attached to
        // the context, and one more would be added with each turn.
        g_source_destroy(tick.get());
    }
    return true;
}

void runFor(std::chrono::milliseconds duration) {
    // The condition never holds, so the whole duration passes with the main loop running.
    runUntil([] { return false; }, duration);
}

// Returns the script's value as JSON text, so `return 1 + 1` gives 2 and a string keeps its
// quotes. Failures come back as text starting with "error: ".
std::string callJavaScript(WebKitWebView* view, const std::string& body) {
    struct Call {
        bool finished = false;
        std::string result;
    };
    // Shared with the callback, which may come after a timeout here.
    auto shared = std::make_shared<Call>();
    Call& call = *shared;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the heap-allocated shared_ptr passed as user data and deletes it on
            // return; the Call itself goes with the last of its two owners.
            const std::unique_ptr<std::shared_ptr<Call>> holder(
                static_cast<std::shared_ptr<Call>*>(data));
            Call* call = holder->get();
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                char* json = jsc_value_to_json(value, 0);
                // A value with no JSON form, such as undefined, gives null here.
                call->result = json ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            } else {
                call->result = std::string("error: ") + (error ? error->message : "");
                g_clear_error(&error);
            }
            call->finished = true;
        },
        new std::shared_ptr<Call>(shared));
    if (!runUntil([&] { return call.finished; }))
        return "error: timed out";
    return call.result;
}

std::vector<std::pair<std::string, std::string>> visibleAlerts() {
    std::vector<std::pair<std::string, std::string>> alerts;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        const GObjectPtr<GObject> item(G_OBJECT(g_list_model_get_item(toplevels, i)));
        if (!ADW_IS_MESSAGE_DIALOG(item.get()) || !gtk_widget_get_visible(GTK_WIDGET(item.get())))
            continue;
        auto* dialog = ADW_MESSAGE_DIALOG(item.get());
        const char* heading = adw_message_dialog_get_heading(dialog);
        const char* body = adw_message_dialog_get_body(dialog);
        // A missing heading or body becomes an empty string, as std::string cannot be built from
        // null.
        alerts.emplace_back(heading ? heading : "", body ? body : "");
    }
    return alerts;
}

void LifetimeWatch::watch(gpointer object, std::string what) {
    auto& watched = watched_.emplace_back(Watched{object, std::move(what)});
    // GObject keeps the address of the stored field and sets it to null when the object goes, so
    // the entry must not move in memory while it is watched.
    g_object_add_weak_pointer(G_OBJECT(object), &watched.object);
}

void LifetimeWatch::expectAllGone() {
    const auto allGone = [this] {
        return std::ranges::all_of(watched_, [](const Watched& w) { return !w.object; });
    };
    // Last references may be dropped by work still queued in the main loop, so it runs for up to
    // five seconds before anything is reported.
    runUntil(allGone, std::chrono::seconds(5));
    for (const auto& watched : watched_)
        if (watched.object)
            ADD_FAILURE() << watched.what << " outlived its owner";
    forget();
}

void LifetimeWatch::forget() {
    // Objects still alive hold addresses inside these entries; clearing the list first would let
    // GLib write to freed memory when they go.
    for (auto& watched : watched_)
        if (watched.object)
            g_object_remove_weak_pointer(G_OBJECT(watched.object), &watched.object);
    watched_.clear();
}

SettingsPreferences settingsOnDisk() {
    const auto file = std::filesystem::path(g_get_user_config_dir()) / "glib-2.0/settings/keyfile";
    // A backend of its own reads the keyfile itself, so a test sees what was written to disk and
    // not what the program's settings hold in memory.
    const GObjectPtr<GSettingsBackend> backend(
        g_keyfile_settings_backend_new(file.c_str(), "/", nullptr));
    return SettingsPreferences(Settings::open(backend.get()));
}

GtkApplication* testApplication() {
    // Never freed: a registered application stays exported on the bus for the process's life.
    static GtkApplication* const shared = [] {
        // Without an id and not unique, it does not look for a running instance to hand over to.
        auto* created = GTK_APPLICATION(adw_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(created), nullptr, &error))
            ADD_FAILURE() << "cannot register the application: " << error->message;
        return created;
    }();
    return shared;
}

void WorkspaceFixture::SetUp() {
    // A server is stored, so the settings dialog does not open by itself.
    SettingsPreferences().set("tavu.serverURL", kStoredServer);
    application = testApplication();
}

void WorkspaceFixture::TearDown() {
    closeWindow();
    // Gives work queued by the closing a last turn, so it does not run in the middle of the next
    // test.
    runFor(std::chrono::milliseconds(50));
}

void WorkspaceFixture::closeWindow() {
    // There is no scene when the test opened none or has already closed it, so TearDown can follow
    // a test's own call.
    if (scene && scene->window())
        gtk_window_destroy(scene->window());
    scene.reset();
    // Cleared before the check, which runs the main loop: both came from the scene that has just
    // gone.
    window = nullptr;
    controller = nullptr;
    lifetimes.expectAllGone();
}

void WorkspaceFixture::start(WorkspaceViewController::Configuration configuration) {
    scene = std::make_unique<SceneDelegate>(std::move(configuration));
    scene->connect(application, {});
    window = scene->window();
    controller = scene->rootViewController();
    // Watched from the start, so that closeWindow() can name whichever of the three outlives the
    // scene.
    lifetimes.watch(window, "the window");
    lifetimes.watch(controller->webView(), "the web view");
    lifetimes.watch(controller->webContext(), "the web context");
}

void WorkspaceFixture::startAndWaitUntilReady(
    WorkspaceViewController::Configuration configuration) {
    start(std::move(configuration));
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(runUntil([&] { return controller->webReady(); }))
        << "the start page never finished";
}

} // namespace tavu::test
