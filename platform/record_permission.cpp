/*
 * A stored answer is delivered at once through an idle callback; otherwise a dialog asks and its
 * response is stored and delivered the same way. The pending question belongs to the dialog, whose
 * response handler and destroy notify share the `answered` flag so that the callback gets one
 * answer.
 */
#include "record_permission.h"

#include <adwaita.h>

namespace tavu {
namespace {

constexpr char kGranted[] = "granted";
constexpr char kDenied[] = "denied";

// Puts the answer off to a later main loop turn, so the callback never runs inside request() or
// while the dialog is being finalized.
void deliverLater(std::function<void(bool)> answer, bool granted) {
    auto* pending = new std::pair(std::move(answer), granted);
    g_idle_add_once(
        [](gpointer data) {
            const std::unique_ptr<std::pair<std::function<void(bool)>, bool>> pending(
                static_cast<std::pair<std::function<void(bool)>, bool>*>(data));
            pending->first(pending->second);
        },
        pending);
}

struct Question {
    // Not owned: the preferences must outlive the dialog, which writes the choice through this
    // pointer.
    Preferences* preferences;
    std::function<void(bool)> answer;
    bool answered = false;
};

} // namespace

void RecordPermission::request(Preferences& preferences, GtkWindow* parent,
                               const std::function<void(GtkWindow*)>& present,
                               std::function<void(bool)> answer) {
    const std::string stored = preferences.text(preferenceKey);
    // Any other stored text, including none, leads to the question.
    if (stored == kGranted || stored == kDenied) {
        deliverLater(std::move(answer), stored == kGranted);
        return;
    }
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(
        parent, "朗序", "朗序需要使用麦克风，用于咨询室的音量检测与录音。是否允许？"));
    adw_message_dialog_add_responses(dialog, "cancel", "取消", "ok", "确定", nullptr);
    adw_message_dialog_set_default_response(dialog, "ok");
    adw_message_dialog_set_close_response(dialog, "cancel");
    auto* question = new Question{&preferences, std::move(answer)};
    g_object_set_data_full(G_OBJECT(dialog), "tavu-record-question", question, [](gpointer data) {
        auto* question = static_cast<Question*>(data);
        if (!question->answered) // closed without a choice: not allowed, and asked again next time
            deliverLater(std::move(question->answer), false);
        delete question;
    });
    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    constexpr auto onResponse = +[](AdwMessageDialog* dialog, const char* response, gpointer) {
        auto* question =
            static_cast<Question*>(g_object_get_data(G_OBJECT(dialog), "tavu-record-question"));
        if (question->answered)
            return;
        const bool granted = std::string_view(response) == "ok";
        // Set before `answer` is moved away, or the destroy notify would deliver a second time
        // with an emptied function.
        question->answered = true;
        question->preferences->set(preferenceKey, granted ? kGranted : kDenied);
        deliverLater(std::move(question->answer), granted);
    };
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), nullptr);
    present(GTK_WINDOW(dialog));
}

} // namespace tavu
