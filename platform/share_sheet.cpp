/*
 * Offers an exported file for saving elsewhere or opening in another application, and calls a
 * completion once the file is no longer needed. present() hangs a new sheet on its dialog as
 * object data. The dialog's answer opens a second chooser, whose answer leads to saveCopy(),
 * openWith() or cancel(), and these end in finish(), at once or by a timer. The sheet deletes
 * itself when it is finished and its dialog is gone, in whichever order the two happen, so the
 * caller of present() does not own it.
 */
#include "share_sheet.h"

#include "gobject_ptr.h"

#include <adwaita.h>

namespace tavu {
namespace {

constexpr char kDataKey[] = "tavu-share-sheet";
constexpr guint kOpenWithGraceSeconds = 60;

} // namespace

ShareSheet::ShareSheet(std::filesystem::path file, Completion completion)
    : file_(std::move(file)), completion_(std::move(completion)) {}

// Null for a window that present() did not make, since it has no data under kDataKey.
ShareSheet* ShareSheet::of(GtkWindow* dialog) {
    return static_cast<ShareSheet*>(g_object_get_data(G_OBJECT(dialog), kDataKey));
}

GtkWindow* ShareSheet::present(GtkWindow* parent, const std::filesystem::path& file,
                               Completion completion) {
    auto* sheet = new ShareSheet(file, std::move(completion));
    const std::string body =
        "“" + file.filename().string() + "”已准备好，可以另存一份或用其他应用打开。";
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, "朗序", body.c_str()));
    adw_message_dialog_add_responses(dialog, "cancel", "取消", "open", "用其他应用打开", "save",
                                     "另存为…", nullptr);
    adw_message_dialog_set_response_appearance(dialog, "save", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "save");
    adw_message_dialog_set_close_response(dialog, "cancel");
    sheet->dialog_ = GTK_WINDOW(dialog);
    // The sheet lives as long as its dialog; it finishes at the latest when the dialog goes.
    g_object_set_data_full(G_OBJECT(dialog), kDataKey, sheet, [](gpointer data) {
        // Runs when the dialog lets go of its data. finish() still sees dialog_ set here and so
        // does not delete the sheet; the delete below does. With busy_ set the sheet is left
        // without a dialog, and the later finish() deletes it.
        auto* sheet = static_cast<ShareSheet*>(data);
        if (!sheet->busy_)
            sheet->finish();
        sheet->dialog_ = nullptr;
        if (sheet->finished_)
            delete sheet;
    });
    constexpr auto onResponse = +[](AdwMessageDialog* dialog, const char* response, gpointer) {
        ShareSheet* sheet = ShareSheet::of(GTK_WINDOW(dialog));
        const std::string choice = response;
        if (choice == "save") {
            // Set before the dialog closes on this answer: otherwise the data's destroy function
            // would finish the sheet while the user is still choosing a place.
            sheet->busy_ = true;
            GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
                "另存为", gtk_window_get_transient_for(GTK_WINDOW(dialog)),
                GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser),
                                              sheet->file_.filename().c_str());
            constexpr auto onChosen = +[](GtkNativeDialog* chooser, int response, gpointer data) {
                auto* sheet = static_cast<ShareSheet*>(data);
                if (response == GTK_RESPONSE_ACCEPT) {
                    const GObjectPtr<GFile> destination(
                        gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser)));
                    sheet->saveCopy(destination.get());
                } else {
                    sheet->cancel();
                }
                // GTK holds no reference of its own to a native chooser, so the one from its
                // creation is dropped here. The sheet may already be deleted by now; only the
                // chooser is touched.
                g_object_unref(chooser);
            };
            g_signal_connect(chooser, "response", G_CALLBACK(onChosen), sheet);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
        } else if (choice == "open") {
            sheet->busy_ = true;
            const GObjectPtr<GFile> file(g_file_new_for_path(sheet->file_.c_str()));
            GtkWidget* chooser = gtk_app_chooser_dialog_new(
                gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_DIALOG_MODAL, file.get());
            gtk_window_set_title(GTK_WINDOW(chooser), "用其他应用打开");
            constexpr auto onChosen = +[](GtkDialog* chooser, int response, gpointer data) {
                auto* sheet = static_cast<ShareSheet*>(data);
                // Read before the chooser is destroyed; the reference held here keeps the
                // application valid through openWith().
                const GObjectPtr<GAppInfo> application(
                    response == GTK_RESPONSE_OK
                        ? gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser))
                        : nullptr);
                gtk_window_destroy(GTK_WINDOW(chooser));
                if (application)
                    sheet->openWith(application.get());
                else
                    sheet->cancel();
            };
            g_signal_connect(chooser, "response", G_CALLBACK(onChosen), sheet);
            gtk_window_present(GTK_WINDOW(chooser));
        }
        // "cancel": the dialog closes, which finishes the sheet.
    };
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
    return GTK_WINDOW(dialog);
}

void ShareSheet::saveCopy(GFile* destination) {
    const GObjectPtr<GFile> source(g_file_new_for_path(file_.c_str()));
    // A failed copy leaves the user's folder as it was; the sheet is done either way.
    g_file_copy(source.get(), destination, G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr,
                nullptr);
    // This has to come last: with the dialog gone, finish() deletes this object.
    finish();
}

void ShareSheet::openWith(GAppInfo* application) {
    const GObjectPtr<GFile> file(g_file_new_for_path(file_.c_str()));
    // A list of one node on the stack is enough, as the launch does not take the list over.
    GList files{file.get(), nullptr, nullptr};
    g_app_info_launch(application, &files, nullptr, nullptr);
    // The timer holds a bare pointer to the sheet, so busy_ has to keep the sheet alive if the
    // dialog closes within the 60 seconds.
    busy_ = true;
    g_timeout_add_seconds(
        kOpenWithGraceSeconds,
        [](gpointer data) -> gboolean {
            static_cast<ShareSheet*>(data)->finish();
            return G_SOURCE_REMOVE;
        },
        this);
}

void ShareSheet::cancel() {
    finish();
}

void ShareSheet::finish() {
    if (finished_)
        return;
    // Marked before the completion runs, so that a call which leads back here returns at the check
    // above.
    finished_ = true;
    busy_ = false;
    if (completion_)
        std::exchange(completion_, nullptr)();
    if (!dialog_)
        delete this; // the dialog is gone already
}

} // namespace tavu
