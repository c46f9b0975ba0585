#include "dialogs.h"

#include <algorithm>
#include <utility>

namespace tavu {
namespace {

struct PendingAnswer {
    DialogAnswer answer;
    void deliver(std::optional<std::string_view> response) {
        if (answer)
            std::exchange(answer, nullptr)(response);
    }
};

} // namespace

void answerOnce(AdwMessageDialog* dialog, DialogAnswer answer) {
    auto* pending = new PendingAnswer{std::move(answer)};
    // Freed with the dialog, whose handlers below are gone by then.
    g_object_set_data_full(G_OBJECT(dialog), "tavu-dialog-answer", pending,
                           [](gpointer data) { delete static_cast<PendingAnswer*>(data); });
    connectSignal(
        dialog, "response",
        +[](AdwMessageDialog*, const char* response, PendingAnswer* pending) {
            pending->deliver(response ? response : "");
        },
        pending);
    connectSignal(
        dialog, "destroy",
        +[](GtkWidget*, PendingAnswer* pending) { pending->deliver(std::nullopt); }, pending);
}

void OwnedDialogs::present(GtkWindow* dialog) {
    adopt(dialog);
    gtk_window_present(dialog);
}

void OwnedDialogs::adopt(GtkWindow* dialog) {
    open_.push_back(dialog);
    connections_.connect(
        dialog, "destroy",
        +[](GtkWidget* dialog, OwnedDialogs* self) { std::erase(self->open_, GTK_WINDOW(dialog)); },
        this);
}

void OwnedDialogs::closeAll() {
    connections_.disconnectAll();
    // Destroying one may answer into code that opens another: take them out first.
    for (GtkWindow* dialog : std::exchange(open_, {}))
        gtk_window_destroy(dialog);
}

} // namespace tavu
