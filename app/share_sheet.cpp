#include "share_sheet.h"

#include "dialogs.h"
#include "export_writer.h"
#include "file_io.h"
#include "gobject_ptr.h"
#include "signal_connections.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace tavu {
namespace {

constexpr char kDataKey[] = "tavu-share-sheet";
constexpr goffset kLargeFile = goffset{8} << 20; // a copy this large shows its progress
constexpr std::size_t kLargestList = std::size_t{1} << 20;

using SheetPtr = std::shared_ptr<ShareSheet>;

// `object` keeps the sheet alive until it is finalised.
void keepAlive(gpointer object, SheetPtr sheet) {
    attachValue(object, kDataKey, std::move(sheet));
}

// The files given to other applications in this run, each with its completion; and the list of
// their folders on disk, for a run that ends abruptly.
std::vector<ShareSheet::Completion>& openedCompletions() {
    static std::vector<ShareSheet::Completion> completions;
    return completions;
}

std::filesystem::path openedList() {
    return std::filesystem::path(g_get_user_state_dir()) / "tavu/opened-exports";
}

std::vector<std::filesystem::path> listedFolders() {
    std::vector<std::filesystem::path> folders;
    std::istringstream lines(readSmallFile(openedList(), kLargestList).value_or(""));
    for (std::string line; std::getline(lines, line);)
        folders.emplace_back(line);
    return folders;
}

void writeList(const std::vector<std::filesystem::path>& folders) {
    std::string text;
    for (const auto& folder : folders)
        text += folder.string() + "\n";
    if (makeDirectories(openedList().parent_path(), 0700))
        writeFileAtomically(openedList(), text, {.mode = 0600, .durable = false});
}

// A listed folder is removed only when it is an export folder: directly in the temporary
// directory (the list is ours, but a path in it must not reach anything else).
void removeListedFolder(const std::filesystem::path& folder) {
    if (folder.parent_path() != std::filesystem::path(g_get_tmp_dir()) ||
        !ExportWriter::isFolderName(folder.filename().string()))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

void ShareSheet::removeOpenedFiles() {
    for (auto& completion : std::exchange(openedCompletions(), {}))
        completion();
    for (const auto& folder : listedFolders())
        removeListedFolder(folder);
    std::error_code ignored;
    std::filesystem::remove(openedList(), ignored);
}

ShareSheet::ShareSheet(std::filesystem::path file, Completion completion, Report report)
    : file_(std::move(file)), completion_(std::move(completion)), report_(std::move(report)) {}

ShareSheet* ShareSheet::of(GtkWindow* dialog) {
    const auto* sheet = attachedValue<SheetPtr>(dialog, kDataKey);
    return sheet ? sheet->get() : nullptr;
}

GtkWindow* ShareSheet::present(GtkWindow* parent, const std::filesystem::path& file,
                               Completion completion, Report report, Saved saved,
                               std::filesystem::path startFolder) {
    auto sheet = std::make_shared<ShareSheet>(file, std::move(completion), std::move(report));
    sheet->saved_ = std::move(saved);
    sheet->startFolder_ = std::move(startFolder);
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
    std::error_code error;
    if (!startFolder_.empty() && std::filesystem::is_directory(startFolder_, error)) {
        const GObjectPtr<GFile> folder(g_file_new_for_path(startFolder_.c_str()));
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.get(), nullptr);
    }
    keepAlive(chooser, shared_from_this());
    connectSignal(
        chooser, "response",
        +[](GtkNativeDialog* chooser, int response, ShareSheet* sheet) {
            // Released once the response is handled (the reference made above).
            const GObjectPtr<GtkNativeDialog> owned(chooser);
            if (response == GTK_RESPONSE_ACCEPT) {
                const GObjectPtr<GFile> destination(
                    gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser)));
                sheet->saveCopy(destination.get(), gtk_native_dialog_get_transient_for(chooser));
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

void ShareSheet::saveCopy(GFile* destination, GtkWindow* parent) {
    // The copy, and the progress dialog when there is one, keep the sheet until it is done. The
    // window's end cancels it: nothing is left to report to.
    struct Copy {
        std::shared_ptr<ShareSheet> sheet;
        GObjectPtr<GFile> destination;
        GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
        GObjectPtr<GtkProgressBar> progress{}; // in a dialog destroyed with the copy
    };
    auto* copy = new Copy{shared_from_this(), retain(destination)};
    if (parent)
        connectSignalWhileAlive(
            parent, "destroy",
            +[](GtkWidget*, GCancellable* cancellable) { g_cancellable_cancel(cancellable); },
            copy->cancellable.get());
    std::error_code error;
    const auto size = std::filesystem::file_size(file_, error);
    if (parent && !error && static_cast<goffset>(size) >= kLargeFile) {
        auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, "正在保存…", nullptr));
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
        copy->progress = retain(GTK_PROGRESS_BAR(gtk_progress_bar_new()));
        adw_message_dialog_set_extra_child(dialog, GTK_WIDGET(copy->progress.get()));
        gtk_window_present(GTK_WINDOW(dialog));
    }
    const GObjectPtr<GFile> source(g_file_new_for_path(file_.c_str()));
    g_file_copy_async(
        source.get(), destination,
        static_cast<GFileCopyFlags>(G_FILE_COPY_OVERWRITE | G_FILE_COPY_TARGET_DEFAULT_PERMS),
        G_PRIORITY_DEFAULT, copy->cancellable.get(),
        [](goffset done, goffset total, gpointer data) {
            auto* copy = static_cast<Copy*>(data);
            if (copy->progress && total > 0)
                gtk_progress_bar_set_fraction(copy->progress.get(), static_cast<double>(done) /
                                                                        static_cast<double>(total));
        },
        copy,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Copy> copy(static_cast<Copy*>(data));
            GErrorSlot error;
            const bool copied = g_file_copy_finish(G_FILE(source), result, error.out());
            if (!copied)
                g_warning("cannot save the export: %s", error.message());
            if (copy->progress) {
                if (GtkRoot* dialog = gtk_widget_get_root(GTK_WIDGET(copy->progress.get())))
                    gtk_window_destroy(GTK_WINDOW(dialog));
            }
            // A failed copy leaves nothing at the destination; the user is told, and the
            // export is removed as after any other choice.
            if (!copied && !g_cancellable_is_cancelled(copy->cancellable.get()) &&
                copy->sheet->report_)
                copy->sheet->report_(kSaveFailed);
            if (copied && copy->sheet->saved_) {
                const GCharPtr path(g_file_get_path(copy->destination.get()));
                if (path)
                    copy->sheet->saved_(path.get());
            }
            copy->sheet->finish();
        },
        copy);
}

void ShareSheet::openWith(GAppInfo* application) {
    const GObjectPtr<GFile> file(g_file_new_for_path(file_.c_str()));
    GList files{file.get(), nullptr, nullptr};
    GErrorSlot error;
    if (!g_app_info_launch(application, &files, nullptr, error.out())) {
        g_warning("cannot open the export with %s: %s", g_app_info_get_name(application),
                  error.message());
        if (report_)
            report_(kOpenFailed);
        finish();
        return;
    }
    // The other application may read the file whenever it likes: it stays until the app quits.
    if (completion_) {
        openedCompletions().push_back(std::exchange(completion_, nullptr));
        auto folders = listedFolders();
        folders.push_back(file_.parent_path());
        writeList(folders);
    }
}

void ShareSheet::finish() {
    if (completion_)
        std::exchange(completion_, nullptr)();
}

} // namespace tavu
