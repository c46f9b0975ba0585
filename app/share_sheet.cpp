#include "share_sheet.h"

#include "dialogs.h"
#include "gobject_ptr.h"
#include "main_loop.h"

namespace tavu {
namespace {

constexpr char kDataKey[] = "tavu-share-sheet";
constexpr auto kOpenWithGrace = std::chrono::seconds(60);

using SheetPtr = std::shared_ptr<ShareSheet>;

// `object` keeps the sheet alive until it is finalised.
void keepAlive(gpointer object, SheetPtr sheet) {
    g_object_set_data_full(G_OBJECT(object), kDataKey, new SheetPtr(std::move(sheet)),
                           [](gpointer data) { delete static_cast<SheetPtr*>(data); });
}

} // namespace

ShareSheet::ShareSheet(std::filesystem::path file, Completion completion)
    : file_(std::move(file)), completion_(std::move(completion)) {}

ShareSheet* ShareSheet::of(GtkWindow* dialog) {
    auto* sheet = static_cast<SheetPtr*>(g_object_get_data(G_OBJECT(dialog), kDataKey));
    return sheet ? sheet->get() : nullptr;
}

GtkWindow* ShareSheet::present(GtkWindow* parent, const std::filesystem::path& file,
                               Completion completion) {
    auto sheet = std::make_shared<ShareSheet>(file, std::move(completion));
    const std::string body =
        "“" + file.filename().string() + "”已准备好，可以另存一份或用其他应用打开。";
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, "朗序", body.c_str()));
    adw_message_dialog_add_responses(dialog, "cancel", "取消", "open", "用其他应用打开", "save",
                                     "另存为…", nullptr);
    adw_message_dialog_set_response_appearance(dialog, "save", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "save");
    adw_message_dialog_set_close_response(dialog, "cancel");
    keepAlive(dialog, sheet);
    // A chooser opened by a choice keeps the sheet alive; otherwise it finishes with the dialog.
    answerOnce(dialog, [sheet = std::weak_ptr(sheet), parent](auto response) {
        const auto alive = sheet.lock();
        if (!alive)
            return;
        if (response == "save")
            alive->chooseDestination(parent);
        else if (response == "open")
            alive->chooseApplication(parent);
        else
            alive->cancel();
    });
    gtk_window_present(GTK_WINDOW(dialog));
    return GTK_WINDOW(dialog);
}

void ShareSheet::chooseDestination(GtkWindow* parent) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("另存为", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), file_.filename().c_str());
    keepAlive(chooser, shared_from_this());
    connectSignal(
        chooser, "response",
        +[](GtkNativeDialog* chooser, int response, ShareSheet* sheet) {
            // Released once the response is handled (the reference made above).
            const GObjectPtr<GtkNativeDialog> owned(chooser);
            if (response == GTK_RESPONSE_ACCEPT) {
                const GObjectPtr<GFile> destination(
                    gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser)));
                sheet->saveCopy(destination.get());
            } else {
                sheet->cancel();
            }
        },
        this);
    // The chooser goes with the window it belongs to, unanswered: the sheet then finishes.
    if (parent)
        connectSignalWhileAlive(
            parent, "destroy",
            +[](GtkWidget*, GtkNativeDialog* chooser) {
                gtk_native_dialog_destroy(chooser); // no response follows
                g_object_unref(chooser);
            },
            GTK_NATIVE_DIALOG(chooser));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void ShareSheet::chooseApplication(GtkWindow* parent) {
    const GObjectPtr<GFile> file(g_file_new_for_path(file_.c_str()));
    GtkWidget* chooser = gtk_app_chooser_dialog_new(parent, GTK_DIALOG_MODAL, file.get());
    gtk_window_set_title(GTK_WINDOW(chooser), "用其他应用打开");
    keepAlive(chooser, shared_from_this());
    connectSignal(
        chooser, "response",
        +[](GtkDialog* chooser, int response, ShareSheet* sheet) {
            const GObjectPtr<GAppInfo> application(
                response == GTK_RESPONSE_OK ? gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser))
                                            : nullptr);
            if (application)
                sheet->openWith(application.get());
            // Without a choice, the sheet finishes when the chooser is gone.
            gtk_window_destroy(GTK_WINDOW(chooser));
        },
        this);
    if (parent)
        connectSignalWhileAlive(
            parent, "destroy", +[](GtkWidget*, GtkWindow* chooser) { gtk_window_destroy(chooser); },
            GTK_WINDOW(chooser));
    gtk_window_present(GTK_WINDOW(chooser));
}

void ShareSheet::saveCopy(GFile* destination) {
    const GObjectPtr<GFile> source(g_file_new_for_path(file_.c_str()));
    // A failed copy leaves the user's folder as it was; the sheet is done either way.
    g_file_copy(source.get(), destination, G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr,
                nullptr);
    finish();
}

void ShareSheet::openWith(GAppInfo* application) {
    const GObjectPtr<GFile> file(g_file_new_for_path(file_.c_str()));
    GList files{file.get(), nullptr, nullptr};
    g_app_info_launch(application, &files, nullptr, nullptr);
    // The other application reads the file after it started: keep it a while.
    runAfter(kOpenWithGrace, [sheet = shared_from_this()] { sheet->finish(); });
}

void ShareSheet::finish() {
    if (completion_)
        std::exchange(completion_, nullptr)();
}

} // namespace tavu
