/*
 * Delivers one answer per dialog and tracks the dialogs an owner has open. answerOnce attaches the
 * callback to the dialog, where the first of response and destroy uses it up. OwnedDialogs holds
 * plain pointers in open_, which stay valid because each dialog's destroy signal takes its entry
 * out; emptied_ runs when that leaves the list empty.
 */
#include "dialogs.h"

#include "gobject_ptr.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tavu {
namespace {

struct PendingAnswer {
    DialogAnswer answer;
    // The callback is taken out before it runs, so a destroy signal raised during or after the
    // call finds nothing left to deliver.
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
            // A null response becomes "", which keeps nullopt for a dialog that went away
            // unanswered.
            pending->deliver(response ? response : "");
        },
        pending);
    connectSignal(
        dialog, "destroy",
        +[](GtkWidget*, PendingAnswer* pending) { pending->deliver(std::nullopt); }, pending);
}

void OwnedDialogs::present(GtkWindow* dialog) {
    adopt(dialog);
    // A dialog is no window of the application's, whose accelerators it does not get.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_MANAGED);
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Control>q"),
                         gtk_callback_action_new(
                             +[](GtkWidget*, GVariant*, gpointer) -> gboolean {
                                 GApplication* application = g_application_get_default();
                                 if (application &&
                                     g_action_group_has_action(G_ACTION_GROUP(application), "quit"))
                                     g_action_group_activate_action(G_ACTION_GROUP(application),
                                                                    "quit", nullptr);
                                 return TRUE;
                             },
                             nullptr, nullptr)));
    gtk_widget_add_controller(GTK_WIDGET(dialog), keys);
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

void OwnedDialogs::closeIf(const std::function<bool(GtkWindow*)>& which) {
    // The choice is copied first, since each destroy erases from open_ and would upset a walk over
    // it. The handlers stay connected, so closing the last dialog here also calls emptied_.
    std::vector<GtkWindow*> chosen;
    std::ranges::copy_if(open_, std::back_inserter(chosen), which);
    for (GtkWindow* dialog : chosen)
        gtk_window_destroy(dialog); // its destroy handler takes it out of open_
}

void OwnedDialogs::closeAll() {
    // With these handlers gone, the destroys below neither erase from open_ nor call emptied_. The
    // connections made by answerOnce are separate and still deliver nullopt.
    connections_.disconnectAll();
    // Destroying one may answer into code that opens another: take them out first.
    for (GtkWindow* dialog : std::exchange(open_, {}))
        gtk_window_destroy(dialog);
}

} // namespace tavu
