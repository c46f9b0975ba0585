#include "workspace_view_controller.h"

#include "launch_action.h"
#include "package_paths.h"
#include "page_scripts.h"
#include "preferences_window.h"
#include "widget_center.h"
#include "workspace_dialogs.h"

namespace tavu {
namespace {

// How often a close that the page has not answered looks at the engine: a page whose engine
// stopped responding does not keep the window open; a slow one is waited for (it may ask).
constexpr std::chrono::seconds kCloseWait{5};
constexpr char kStoreFailed[] = "无法保存登录状态，桌面小组件暂时无法更新";

} // namespace

std::optional<std::filesystem::path> WorkspaceViewController::defaultExtensionDirectory() {
    auto library = packageLibraryDirectory();
    if (!library)
        return std::nullopt;
    return *library / "webext";
}

WorkspaceViewController::WorkspaceViewController(Configuration configuration)
    : configuration_(std::move(configuration)),
      preferences_(configuration_.preferences ? configuration_.preferences
                                              : std::make_shared<SettingsPreferences>()),
      view_(retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      localContent_(std::make_shared<LocalContentHandler>(configuration_.contentRoot)) {}

// The teardown, in this order: no handler of ours runs any more; the export being written is
// waited for (its outcome is dropped, its file removed); every dialog is closed, and so answered,
// while the page and everything they answer to still exist; then the members go, the tasks not
// yet run with them, and the web view last.
WorkspaceViewController::~WorkspaceViewController() {
    connections_.disconnectAll();
    exports_.reset();
    dialogs_.closeAll();
}

WorkspaceServices WorkspaceViewController::services() {
    return {.webView = [this] { return webView(); },
            .window = [this] { return window(); },
            .dialogs = dialogs_,
            .tasks = tasks_,
            .message = [this](std::string_view text) { message(text); },
            .toast = [this](AdwToast* toast) { frame_.toast(toast); },
            .preferences = *preferences_};
}

void WorkspaceViewController::viewDidLoad() {
    server_.applyBundled(configuration_.systemServerConfig, configuration_.contentRoot);
    web_ = buildWebView({.localContent = localContent_,
                         .extensionDirectory = configuration_.extensionDirectory(),
                         .automation = configuration_.automation,
                         .hardwareAcceleration = configuration_.hardwareAcceleration});
    exports_.emplace(*localContent_, services());
    bridge_.install(web_.userContent.get());
    connectWebView();

    GtkWidget* web = GTK_WIDGET(webView());
    gtk_widget_set_hexpand(web, TRUE);
    gtk_widget_set_vexpand(web, TRUE);
    webkit_web_view_set_zoom_level(webView(), storedZoomLevel(*preferences_));

    gtk_box_append(GTK_BOX(view_.get()), frame_.build(web));

    // Requests of the scheme are answered synchronously from local files, so they cannot
    // stall and need no timeout of their own.
    webkit_web_view_load_uri(webView(), kStartPage);
    addPageGestures(view_.get(), gestures_, connections_);
}

void WorkspaceViewController::reload() {
    if (!webView())
        return;
    // The user asks for another try: the engine's earlier deaths no longer count.
    if (showingCrashPage())
        frame_.showPage();
    webkit_web_view_load_uri(webView(), kStartPage);
}

void WorkspaceViewController::tryClose() {
    const auto closeWindow = [this] {
        tasks_.post([this] {
            if (GtkWindow* window = this->window())
                gtk_window_destroy(window);
        });
    };
    if (!webView() || showingCrashPage()) {
        closeWindow();
        return;
    }
    // The engine answers with "close" when the page agrees; a question to the user stops the
    // wait (see scriptDialog). The page's alert or confirm on screen is answered for the user.
    closing_ = true;
    dialogs_.closeIf(isPageDialog);
    waitForClose(closeWindow);
    webkit_web_view_try_close(webView());
}

void WorkspaceViewController::waitForClose(std::function<void()> closeWindow) {
    closeWait_.start(kCloseWait, [this, closeWindow = std::move(closeWindow)] {
        if (webkit_web_view_get_is_web_process_responsive(webView()))
            waitForClose(closeWindow);
        else
            closeWindow();
    });
}

void WorkspaceViewController::notify(const char* text) {
    frame_.toast(adw_toast_new(text));
}

void WorkspaceViewController::goBack() {
    PageBridge::run(webView(), kBackScript);
}

void WorkspaceViewController::zoom(ZoomChange change) {
    if (!webView())
        return;
    const double level = zoomedLevel(webkit_web_view_get_zoom_level(webView()), change);
    webkit_web_view_set_zoom_level(webView(), level);
    storeZoomLevel(*preferences_, level);
}

void WorkspaceViewController::showPreferences() {
    if (presenting())
        return;
    GtkApplication* application = window() ? gtk_window_get_application(window()) : nullptr;
    dialogs_.present(GTK_WINDOW(newPreferencesWindow(
        window(), *preferences_,
        {.applyServer = [this](const std::string& entered) { return server_.apply(entered); }},
        application ? g_application_get_dbus_connection(G_APPLICATION(application)) : nullptr)));
}

GtkWindow* WorkspaceViewController::window() const {
    GtkRoot* root = gtk_widget_get_root(view_.get());
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

void WorkspaceViewController::message(std::string_view text) {
    std::string body(text);
    if (alerts_.add(body))
        showAlert(body);
}

void WorkspaceViewController::showAlert(const std::string& text) {
    dialogs_.present(GTK_WINDOW(newAlert(window(), text, [this] {
        if (const auto next = alerts_.next())
            showAlert(*next);
    })));
}

void WorkspaceViewController::receiveMessage(PageBridge::Message& message) {
    // Every kind of message is named here: a new one does not compile until it is handled.
    std::visit(
        Overloaded{
            [](bridge::Ignore&) {},
            [this](bridge::OpenSettings&) { showServerSettings(); },
            [this, &message](bridge::Publish& published) {
                store_.publish(message.checked
                                   ? std::move(*message.checked)
                                   : StoreWriter::check(published.snapshot, published.token,
                                                        published.server, published.masked));
            },
            // As when the settings dialog saves it: the page starts anew with the address.
            [this](bridge::UpdateServer& update) { server_.take(update.address); },
            [this](bridge::RefuseServer&) { server_.refuse(); },
            [this, &message](bridge::Export& file) {
                if (message.beside)
                    exports_->write(std::move(file.name), {.bytes = std::move(message.beside)});
                else
                    exports_->write(std::move(file.name), {.base64 = std::move(file.base64)});
            },
            [this](bridge::Draft& draft) { drafts_.take(std::move(draft), window()); },
        },
        message.action);
}

// A publish or withdrawal written (the widgets have been told) or not.
void WorkspaceViewController::stored(WidgetData::Publication outcome) {
    switch (outcome) {
    case WidgetData::Publication::Stored:
        storeFailureTold_ = false;
        break;
    case WidgetData::Publication::Refused:
        break;
    case WidgetData::Publication::NotStored:
        // Said once, until a publish is stored again: the page goes on signed in, the widgets
        // keep what they had.
        if (!std::exchange(storeFailureTold_, true))
            message(kStoreFailed);
        break;
    }
}

void WorkspaceViewController::viewDidAppear() {
    server_.askWhenUnset();
}

void WorkspaceViewController::showServerSettings() {
    server_.show();
}

void WorkspaceViewController::acceptLaunch(std::string_view url) {
    auto action = launchActionFor(url);
    if (!action)
        return;
    launchAction_ = std::move(*action);
    if (webReady_)
        dispatchLaunch();
}

void WorkspaceViewController::dispatchLaunch() {
    if (launchAction_.empty())
        return;
    const std::string action = std::exchange(launchAction_, std::string());
    PageBridge::run(webView(), launchScript(action));
}

} // namespace tavu
