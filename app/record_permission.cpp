#include "record_permission.h"

#include "main_loop.h"

namespace tavu {
namespace {

constexpr char kGranted[] = "granted";
constexpr char kDenied[] = "denied";
// What the microphone is for: the page's volume check says the same.
constexpr char kQuestion[] = "朗序使用麦克风检测咨询室的音量（不会录音）。是否允许朗序使用麦克风？";

void deliverLater(std::function<void(bool)> answer, bool granted) {
    runLater([answer = std::move(answer), granted] { answer(granted); });
}

// The question: refusing is the default (Enter) and Escape's answer is no choice, "close".
AdwMessageDialog* newQuestion(GtkWindow* parent) {
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, "麦克风权限", kQuestion));
    adw_message_dialog_add_responses(dialog, "deny", "不允许", "allow", "允许", nullptr);
    adw_message_dialog_set_default_response(dialog, "deny");
    adw_message_dialog_set_close_response(dialog, "close");
    return dialog;
}

} // namespace

RecordPermission::Choice RecordPermission::stored(const Preferences& preferences) {
    const std::string stored = preferences.text(preferenceKey);
    return stored == kGranted ? Choice::Allow : stored == kDenied ? Choice::Deny : Choice::Ask;
}

void RecordPermission::store(Preferences& preferences, Choice choice) {
    preferences.set(preferenceKey, choice == Choice::Allow  ? kGranted
                                   : choice == Choice::Deny ? kDenied
                                                            : "");
}

void RecordPermission::request(Preferences& preferences, GtkWindow* parent, OwnedDialogs& dialogs,
                               std::function<void(bool)> answer) {
    if (const Choice choice = stored(preferences); choice != Choice::Ask) {
        deliverLater(std::move(answer), choice == Choice::Allow);
        return;
    }
    auto* dialog = newQuestion(parent);
    answerOnce(dialog, [&preferences, answer = std::move(answer)](auto response) {
        const bool granted = response == "allow";
        // Only a choice is remembered; a dialog closed or gone is asked again next time.
        if (response == "allow" || response == "deny")
            store(preferences, granted ? Choice::Allow : Choice::Deny);
        deliverLater(answer, granted);
    });
    dialogs.present(GTK_WINDOW(dialog));
}

} // namespace tavu
