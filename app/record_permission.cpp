#include "record_permission.h"

#include "main_loop.h"

namespace tavu {
namespace {

constexpr char kGranted[] = "granted";
constexpr char kDenied[] = "denied";
// What the microphone is for: the page's volume check says the same.
constexpr char kPurpose[] = "朗序使用麦克风检测咨询室的音量（不会录音）。";

void deliverLater(std::function<void(bool)> answer, bool granted) {
    runLater([answer = std::move(answer), granted] { answer(granted); });
}

// A dialog whose buttons refuse or allow (after "ask", when given, which asks again next time);
// Escape and the window's close give "close", which is no choice.
AdwMessageDialog* newChoiceDialog(GtkWindow* parent, const std::string& body, bool offerAsk) {
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, "麦克风权限", body.c_str()));
    if (offerAsk)
        adw_message_dialog_add_response(dialog, "ask", "下次询问");
    adw_message_dialog_add_responses(dialog, "deny", "不允许", "allow", "允许", nullptr);
    adw_message_dialog_set_response_appearance(dialog, "allow", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "allow");
    adw_message_dialog_set_close_response(dialog, "close");
    return dialog;
}

} // namespace

void RecordPermission::request(Preferences& preferences, GtkWindow* parent, OwnedDialogs& dialogs,
                               std::function<void(bool)> answer) {
    const std::string stored = preferences.text(preferenceKey);
    if (stored == kGranted || stored == kDenied) {
        deliverLater(std::move(answer), stored == kGranted);
        return;
    }
    auto* dialog =
        newChoiceDialog(parent, std::string(kPurpose) + "是否允许朗序使用麦克风？", false);
    answerOnce(dialog, [&preferences, answer = std::move(answer)](auto response) {
        const bool granted = response == "allow";
        // Only a choice is remembered; a dialog closed or gone is asked again next time.
        if (response == "allow" || response == "deny")
            preferences.set(preferenceKey, granted ? kGranted : kDenied);
        deliverLater(answer, granted);
    });
    dialogs.present(GTK_WINDOW(dialog));
}

void RecordPermission::showSettings(Preferences& preferences, GtkWindow* parent,
                                    OwnedDialogs& dialogs) {
    const std::string stored = preferences.text(preferenceKey);
    const char* current = stored == kGranted  ? "当前：允许。"
                          : stored == kDenied ? "当前：不允许。"
                                              : "当前：使用时询问。";
    auto* dialog = newChoiceDialog(parent, std::string(kPurpose) + "\n\n" + current, true);
    answerOnce(dialog, [&preferences](auto response) {
        if (response == "allow")
            preferences.set(preferenceKey, kGranted);
        else if (response == "deny")
            preferences.set(preferenceKey, kDenied);
        else if (response == "ask")
            preferences.set(preferenceKey, "");
    });
    dialogs.present(GTK_WINDOW(dialog));
}

} // namespace tavu
