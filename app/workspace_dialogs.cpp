/*
 * Builds the workspace's message dialogs and ties each answer to a callback or to the waiting
 * page. Each builder sets the response ids, the default and the close response, then hands a
 * handler to answerOnce and returns the dialog without presenting it. The ids are the contract
 * between the buttons and the handlers, so a renamed id must change in both. An empty response
 * stands for a dialog that went away unanswered.
 */
#include "workspace_dialogs.h"

#include "page_question.h"
#include "unique_handle.h"

namespace tavu {
namespace {

constexpr char kTitle[] = "朗序";
// Set on the page's own alerts and confirms.
constexpr char kPageDialog[] = "tavu-page-dialog";

// The app's own dialog for `question`: its safe answer "cancel" is the default and Escape's.
AdwMessageDialog* newQuestion(GtkWindow* parent, const PageQuestion& question) {
    auto* dialog = ADW_MESSAGE_DIALOG(
        adw_message_dialog_new(parent, question.heading.c_str(), question.body.c_str()));
    adw_message_dialog_add_responses(dialog, "cancel", question.cancel.c_str(), "ok",
                                     question.action.c_str(), nullptr);
    // Only the look changes: "cancel" stays the default for a destructive question too.
    if (question.destructive)
        adw_message_dialog_set_response_appearance(dialog, "ok", ADW_RESPONSE_DESTRUCTIVE);
    adw_message_dialog_set_close_response(dialog, "cancel");
    adw_message_dialog_set_default_response(dialog, "cancel");
    return dialog;
}

} // namespace

AdwMessageDialog* newAlert(GtkWindow* parent, std::string_view text, std::function<void()> closed) {
    const std::string body(text);
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, kTitle, body.c_str()));
    adw_message_dialog_add_response(dialog, "ok", "确定");
    adw_message_dialog_set_default_response(dialog, "ok");
    adw_message_dialog_set_close_response(dialog, "ok");
    // With "ok" as the close response, Escape counts as an answer and runs `closed`; a dialog that
    // goes away unanswered does not.
    answerOnce(dialog, [closed = std::move(closed)](auto response) {
        if (response)
            closed();
    });
    return dialog;
}

// Enter in the entry activates the default response "save", while Escape gives "later", which
// leaves `save` uncalled. The text is handed over as typed, even when empty, so checking it is up
// to the callback.
AdwMessageDialog* newServerSettingsDialog(GtkWindow* parent, std::string_view current,
                                          std::function<void(std::string)> save) {
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(
        parent, "连接朗序后台", "请填写由服务方提供的 HTTPS 服务器根地址。"));
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "https://工作室服务域名");
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "服务器地址", -1);
    // The view need not end in a null character, so a string is made for the call; the entry keeps
    // its own copy.
    gtk_editable_set_text(GTK_EDITABLE(entry), std::string(current).c_str());
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_URL);
    gtk_entry_set_input_hints(
        GTK_ENTRY(entry),
        static_cast<GtkInputHints>(GTK_INPUT_HINT_NO_SPELLCHECK | GTK_INPUT_HINT_NO_EMOJI));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    adw_message_dialog_set_extra_child(dialog, entry);
    adw_message_dialog_add_responses(dialog, "later", "稍后设置", "save", "保存并进入", nullptr);
    adw_message_dialog_set_response_appearance(dialog, "save", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "save");
    adw_message_dialog_set_close_response(dialog, "later");
    answerOnce(dialog, [dialog, save = std::move(save)](auto response) {
        if (response != "save")
            return;
        // The entry is looked up through the dialog at answer time. Its text belongs to the widget
        // and is copied into the string that `save` receives.
        auto* entry = GTK_EDITABLE(adw_message_dialog_get_extra_child(dialog));
        save(entry ? gtk_editable_get_text(entry) : "");
    });
    return dialog;
}

bool isPageDialog(GtkWindow* dialog) {
    return g_object_get_data(G_OBJECT(dialog), kPageDialog) != nullptr;
}

// Builds the dialog for one request of the page and keeps that request alive until the answer.
// `confirming` stays null for an alert, which has no result to report; for the two question kinds
// it names the one response that counts as yes.
AdwMessageDialog* newScriptDialog(GtkWindow* parent, WebKitScriptDialog* request) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    AdwMessageDialog* dialog = nullptr;
    const char* confirming = nullptr; // the response that confirms
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        dialog = ADW_MESSAGE_DIALOG(
            adw_message_dialog_new(parent, kTitle, webkit_script_dialog_get_message(request)));
        adw_message_dialog_add_response(dialog, "ok", "确定");
        adw_message_dialog_set_close_response(dialog, "ok");
        adw_message_dialog_set_default_response(dialog, "ok");
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        // Not confirming is the safe answer: the default, and Escape's.
        if (const auto question = pageQuestion(webkit_script_dialog_get_message(request))) {
            // A message that pageQuestion recognises gets its own heading and button labels; any
            // other is shown as the page wrote it, under the app's title.
            dialog = newQuestion(parent, *question);
        } else {
            dialog = newQuestion(
                parent, {kTitle, webkit_script_dialog_get_message(request), "取消", "确定"});
        }
        confirming = "ok";
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        // The page holds input not yet saved.
        dialog = newQuestion(parent, leaveQuestion());
        confirming = "ok";
        break;
    default:
        // Nothing has been referenced or connected yet, so the request is left untouched for the
        // caller to pass on.
        return nullptr; // a prompt keeps the engine's own dialog
    }
    // The question about leaving the page is left unmarked, so isPageDialog is false for it. The 1
    // is merely a non-null marker that needs no freeing.
    if (type != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        g_object_set_data(G_OBJECT(dialog), kPageDialog, GINT_TO_POINTER(1));
    using PendingRequest = UniquePtr<WebKitScriptDialog, webkit_script_dialog_unref>;
    // Holding a reference lets the answer come after the engine's signal handler has returned. The
    // shared pointer makes the handler copyable although the unique pointer inside is not; its
    // copies share one reference, dropped with the last of them.
    answerOnce(
        dialog, [request = std::make_shared<PendingRequest>(webkit_script_dialog_ref(request)),
                 confirming](auto response) {
            // Any response but "ok", an empty one included, reports false. The result must be set
            // before the close below, which lets the page's script go on.
            if (confirming)
                webkit_script_dialog_confirm_set_confirmed(request->get(), response == confirming);
            webkit_script_dialog_close(request->get());
        });
    return dialog;
}

} // namespace tavu
