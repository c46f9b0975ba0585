/*
 * Links, app URLs and files are handed to the desktop through GIO, with a simpler route when the
 * preferred one is unavailable. App URLs and app starts fall back to spawning the neighbouring
 * program; showing a file falls back to opening its folder. Asynchronous launches carry their
 * failure callback on the heap, and the completion lambda takes ownership of it, so it is freed on
 * success as well as on failure.
 */
#include "external_links.h"

#include "gobject_ptr.h"
#include "package_paths.h"
#include "url.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace tavu {
namespace {

void openWithDefaultHandler(const std::string& uri, std::function<void()> failed = {}) {
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::function<void()>> failed(
                static_cast<std::function<void()>*>(data));
            GErrorSlot error;
            if (g_app_info_launch_default_for_uri_finish(result, error.out()))
                return;
            // An empty `failed` is allowed, as openAppUrl passes none; the failure is then only
            // logged.
            g_warning("cannot open a link with the desktop's handler: %s", error.message());
            if (*failed)
                (*failed)();
        },
        new std::function<void()>(std::move(failed)));
}

std::string schemeOf(const std::string& uri) {
    const auto url = Url::parse(uri);
    return url ? std::string(url->scheme()) : std::string();
}

} // namespace

void openWebLink(const std::string& uri, std::function<void()> failed) {
    // The web engine's URLs may hold characters a strict parse refuses ("?a[1]=b"): only the
    // scheme is read here, as GLib reads it for the launch itself.
    const GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
    // A URI with another scheme, or with none, ends here without a launch and without a call to
    // `failed`.
    if (scheme && (g_str_equal(scheme.get(), "https") || g_str_equal(scheme.get(), "http")))
        openWithDefaultHandler(uri, std::move(failed));
}

namespace {

// The `tavu` program beside the running one, with `arguments`.
void spawnApp(std::initializer_list<const char*> arguments) {
    const auto app = packageProgram("tavu");
    if (!app) {
        g_warning("cannot open the app: no tavu program beside this one");
        return;
    }
    std::vector<const char*> argv{app->c_str()};
    argv.insert(argv.end(), arguments);
    // g_spawn_async finds the end of the arguments by this null. For openApp the array is just the
    // program path and the null.
    argv.push_back(nullptr);
    GErrorSlot error;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv.data()), nullptr, G_SPAWN_DEFAULT, nullptr,
                       nullptr, nullptr, error.out()))
        g_warning("cannot start %s: %s", app->c_str(), error.message());
}

} // namespace

// A URI that does not parse has an empty scheme and goes straight to the spawned program. The
// handler is looked up first because a missing one can be seen at once, whereas a launch reports
// its failure only later.
void openAppUrl(const std::string& uri) {
    const std::string scheme = schemeOf(uri);
    if (!scheme.empty()) {
        const GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
        if (handler) {
            openWithDefaultHandler(uri);
            return;
        }
    }
    spawnApp({uri.c_str()});
}

void openApp() {
    // Null when no such desktop entry is installed, for example when the program runs from a build
    // tree.
    const GObjectPtr<GDesktopAppInfo> entry(g_desktop_app_info_new("app.tavu.TaVu.desktop"));
    if (!entry) {
        spawnApp({});
        return;
    }
    GErrorSlot error;
    if (!g_app_info_launch(G_APP_INFO(entry.get()), nullptr, nullptr, error.out()))
        g_warning("cannot start the app through its desktop entry: %s", error.message());
}

void showInFileManager(const std::filesystem::path& file, std::function<void()> failed) {
    const GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    const GCharPtr folder(g_filename_to_uri(file.parent_path().c_str(), nullptr, nullptr));
    if (!uri || !folder) {
        if (failed)
            failed();
        return;
    }
    // The file manager's own interface selects the file; without one, the folder is opened.
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) {
        openWithDefaultHandler(folder.get(), std::move(failed));
        return;
    }
    // What the reply handler needs if the call fails, kept on the heap because this function
    // returns before the reply arrives.
    struct Fallback {
        std::string folder;
        std::function<void()> failed;
    };
    // "^as" reads strings up to the null and copies them into the variant, so this array may be
    // local.
    const char* items[] = {uri.get(), nullptr};
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* connection, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Fallback> fallback(static_cast<Fallback*>(data));
            GErrorSlot error;
            const UniquePtr<GVariant, g_variant_unref> answer(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
            // No answer means the call failed, for instance because nothing provides this
            // interface. The `failed` callback moves on to the folder launch, so it runs only if
            // that fails too.
            if (!answer)
                openWithDefaultHandler(fallback->folder, std::move(fallback->failed));
        },
        new Fallback{folder.get(), std::move(failed)});
}

} // namespace tavu
