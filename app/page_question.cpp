/*
 * Reads a confirm() message as one of two known questions and supplies the dialog's texts, or
 * gives nullopt when the message does not fit either form.
 */
#include "page_question.h"

#include "json_object.h"

namespace tavu {
namespace {

// Longer texts than these are no question of the page's own.
constexpr std::size_t kMaxText = 1000;
// Sizes are counted in UTF-8 bytes: at three bytes a character, 40 leaves room for 13 Chinese
// characters.
constexpr std::size_t kMaxLabel = 40;

} // namespace

PageQuestion leaveQuestion() {
    return {"离开此页？", "未保存的内容将丢失。", "留在此页", "离开", true};
}

std::optional<PageQuestion> pageQuestion(std::string_view message) {
    const auto object = parseJsonObject(message);
    if (!object)
        return std::nullopt;
    const auto kind = lookup::string(*object, "question");
    // A "leave" with further members is not taken: it falls through to the next test and gives
    // nullopt.
    if (kind == "leave" && object->size() == 1)
        return leaveQuestion();
    if (kind != "confirm")
        return std::nullopt;
    auto heading = lookup::string(*object, "heading");
    auto body = lookup::string(*object, "body");
    auto action = lookup::string(*object, "action");
    // The body must be present but may be empty, unlike the heading and the action.
    if (!heading || !body || !action || heading->empty() || action->empty() ||
        heading->size() > kMaxText || body->size() > kMaxText || action->size() > kMaxLabel)
        return std::nullopt;
    return PageQuestion{std::move(*heading), std::move(*body), "取消", std::move(*action), false};
}

} // namespace tavu
