#include "record_permission.h"

#include "main_loop.h"

namespace tavu {
namespace {

constexpr char kGranted[] = "granted";
constexpr char kDenied[] = "denied";

void deliverLater(std::function<void(bool)> answer, bool granted) {
    runLater([answer = std::move(answer), granted] { answer(granted); });
}

} // namespace

void RecordPermission::request(Preferences& preferences, GtkWindow* parent, OwnedDialogs& dialogs,
                               std::function<void(bool)> answer) {
    const std::string stored = preferences.text(preferenceKey);
    if (stored == kGranted || stored == kDenied) {
        deliverLater(std::move(answer), stored == kGranted);
        return;
    }
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(
        parent, "朗序", "朗序需要使用麦克风，用于咨询室的音量检测与录音。是否允许？"));
    adw_message_dialog_add_responses(dialog, "cancel", "取消", "ok", "确定", nullptr);
    adw_message_dialog_set_default_response(dialog, "ok");
    adw_message_dialog_set_close_response(dialog, "cancel");
    answerOnce(dialog, [&preferences, answer = std::move(answer)](auto response) {
        const bool granted = response == "ok";
        // Only a choice is remembered; a dialog that went away is asked again next time.
        if (response)
            preferences.set(preferenceKey, granted ? kGranted : kDenied);
        deliverLater(answer, granted);
    });
    dialogs.present(GTK_WINDOW(dialog));
}

} // namespace tavu
