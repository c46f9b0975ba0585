#include "app_delegate.h"

#include "export_writer.h"
#include "settings.h"
#include "share_sheet.h"

#include <csignal>

#include <glib-unix.h>

#include <cstdio>

namespace tavu {

AppDelegate::AppDelegate(WorkspaceViewController::Configuration configuration)
    // A plain GtkApplication: the scene sets up libadwaita itself, once the page has started
    // loading (SceneDelegate::connect).
    : application_(gtk_application_new(applicationId, G_APPLICATION_HANDLES_OPEN)),
      configuration_(std::move(configuration)) {
    GApplication* app = G_APPLICATION(application_.get());
    // For WebDriver runs (tests, kiosks), not for users: not listed by --help.
    g_application_add_main_option(app, "automation", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE,
                                  "允许 WebDriver 操作工作台", nullptr);
    g_application_set_option_context_parameter_string(app, "[tavu://…]");
    g_application_set_option_context_summary(
        app, "打开朗序工作台。给出 tavu:// 链接时，打开它所指的位置，例如：\n"
             "  tavu tavu://booking        新建预约\n"
             "  tavu tavu://schedule       今日排班\n"
             "  tavu tavu://record/1001    咨询记录 1001");
    g_application_add_main_option(app, "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "显示版本并退出", nullptr);
    connections_.connect(
        app, "handle-local-options",
        +[](GApplication*, GVariantDict* options, AppDelegate* delegate) {
            if (g_variant_dict_contains(options, "version")) {
                std::printf("tavu %s\n", TAVU_VERSION);
                return 0; // done, before any window
            }
            delegate->configuration_.automation = g_variant_dict_contains(options, "automation");
            // WebDriver reaches the engine through its remote inspector, which
            // these variables would open to anyone on their port: they count only
            // for an automation run. No web context exists yet.
            if (!delegate->configuration_.automation) {
                g_unsetenv("WEBKIT_INSPECTOR_SERVER");
                g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
            }
            return -1; // go on with the default handling
        },
        this);
    // Quitting closes the window as its close button does (the page may keep it for unsaved
    // input); the application ends with it.
    static const GActionEntry quit{"quit",
                                   +[](GSimpleAction*, GVariant*, gpointer delegate) {
                                       auto* self = static_cast<AppDelegate*>(delegate);
                                       if (self->scene_ && self->scene_->window())
                                           self->scene_->close();
                                       else
                                           self->scene_.reset();
                                   },
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   {}};
    g_action_map_add_action_entries(G_ACTION_MAP(app), &quit, 1, this);
    const char* quitKeys[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(GTK_APPLICATION(app), "app.quit", quitKeys);
    // Files given to other applications stay until the app quits; a run that ended abruptly
    // left some behind. (Only the primary instance starts up and shuts down.)
    for (const char* signal : {"startup", "shutdown"})
        connections_.connect(
            app, signal, +[](GApplication*, AppDelegate*) { ShareSheet::removeOpenedFiles(); },
            this);
    // So are exports that were waiting in the share dialog when the run ended.
    connections_.connect(
        app, "startup",
        +[](GApplication*, AppDelegate*) {
            // What earlier versions kept in files of their own is read into the settings once.
            Settings::migrateEarlierFiles(Settings::open().get());
            ExportWriter::removeLeftFolders(g_get_tmp_dir());
        },
        this);
    // The session ends the app with SIGTERM (at logout), a terminal with SIGINT or SIGHUP: the
    // window goes as at quit, its state kept, without a question no one would see.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        signalSources_.push_back(g_unix_signal_add(
            signal,
            +[](gpointer delegate) -> gboolean {
                auto* self = static_cast<AppDelegate*>(delegate);
                self->scene_.reset();
                g_application_quit(G_APPLICATION(self->application_.get()));
                return G_SOURCE_CONTINUE;
            },
            this));
    connections_.connect(
        app, "activate",
        +[](GApplication*, AppDelegate* delegate) {
            if (delegate->scene_ && delegate->scene_->window())
                gtk_window_present(delegate->scene_->window());
            else
                delegate->connectScene({});
        },
        this);
    connections_.connect(
        app, "open",
        +[](GApplication*, GFile** files, int count, const char*, AppDelegate* delegate) {
            std::vector<std::string> urls;
            for (int i = 0; i < count; ++i) {
                const GCharPtr uri(g_file_get_uri(files[i]));
                urls.emplace_back(uri.get());
            }
            if (delegate->scene_ && delegate->scene_->window()) {
                delegate->scene_->open(urls);
                gtk_window_present(delegate->scene_->window());
            } else {
                delegate->connectScene(urls);
            }
        },
        this);
}

AppDelegate::~AppDelegate() {
    for (const guint source : signalSources_)
        g_source_remove(source);
    scene_.reset(); // the window and its dialogs go before the application
}

void AppDelegate::connectScene(const std::vector<std::string>& urls) {
    scene_ = std::make_unique<SceneDelegate>(configuration_);
    scene_->connect(GTK_APPLICATION(application_.get()), urls);
}

int AppDelegate::run(int argc, char** argv) {
    return g_application_run(G_APPLICATION(application_.get()), argc, argv);
}

} // namespace tavu
