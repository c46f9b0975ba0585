#include "dialogs.h"

#include "gobject_ptr.h"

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
    // Freed with the dialog, whose handlers below are gone by then.
    auto* pending = &attachValue(dialog, "tavu-dialog-answer", PendingAnswer{std::move(answer)});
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
        +[](GtkWidget* dialog, OwnedDialogs* self) {
            std::erase(self->open_, GTK_WINDOW(dialog));
            if (self->open_.empty() && self->emptied_)
                self->emptied_();
        },
        this);
}

void OwnedDialogs::closeAll() {
    connections_.disconnectAll();
    // Destroying one may answer into code that opens another: take them out first.
    for (GtkWindow* dialog : std::exchange(open_, {}))
        gtk_window_destroy(dialog);
}

} // namespace tavu
