/*
 * Checks how a message from the page becomes a question to the user. pageQuestion reads the
 * message as JSON and gives a PageQuestion for the two kinds it knows, leave and confirm; for
 * other messages it gives nothing, and they are left to be asked as they stand. A confirmation
 * brings its own heading, body and action, while the cancel label and the non-destructive flag are
 * filled in for it.
 */
#include "page_question.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavu {
namespace {

TEST(PageQuestion, ThePagesOwnQuestionsAreAskedInTheAppsWordsAndAnythingElseAsItIs) {
    const PageQuestion booking{"仍要预约吗？", "2000-01-01 10:00 已经过去。", "取消", "仍然预约",
                               false};
    const auto confirmation = [](const std::string& body, const std::string& action) {
        return nlohmann::json{
            {"question", "confirm"}, {"heading", "h"}, {"body", body}, {"action", action}}
            .dump();
    };
    // The rows at the limits differ by one character: 1000 in the body and 40 in the action pass,
    // 1001 and 41 are refused and not cut. A leave message that carries a heading is refused too,
    // because its words are fixed.
    const struct {
        const char* name;
        std::string message;
        std::optional<PageQuestion> expected;
    } cases[] = {
        {"leaving", R"({"question":"leave"})", leaveQuestion()},
        {"a confirmation naming its action",
         R"({"question":"confirm","heading":"仍要预约吗？","body":"2000-01-01 10:00 已经过去。",)"
         R"("action":"仍然预约"})",
         booking},
        {"plain text", "有未保存的内容，确定要放弃吗？", std::nullopt},
        {"not an object", R"(["leave"])", std::nullopt},
        {"another kind", R"({"question":"delete"})", std::nullopt},
        {"leaving with words of its own", R"({"question":"leave","heading":"走吗"})", std::nullopt},
        {"no action", R"({"question":"confirm","heading":"h","body":"b"})", std::nullopt},
        {"an empty action", R"({"question":"confirm","heading":"h","body":"b","action":""})",
         std::nullopt},
        {"an empty heading", R"({"question":"confirm","heading":"","body":"b","action":"a"})",
         std::nullopt},
        {"a number for text", R"({"question":"confirm","heading":1,"body":"b","action":"a"})",
         std::nullopt},
        {"the longest texts", confirmation(std::string(1000, 'x'), std::string(40, 'x')),
         PageQuestion{"h", std::string(1000, 'x'), "取消", std::string(40, 'x'), false}},
        {"a body too long to show", confirmation(std::string(1001, 'x'), "a"), std::nullopt},
        {"a label too long for a button", confirmation("b", std::string(41, 'x')), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pageQuestion(c.message), c.expected) << c.name;

    // The first row compares pageQuestion with leaveQuestion() itself, so changed wording would
    // pass there; the words are pinned here.
    const PageQuestion leave = leaveQuestion();
    EXPECT_EQ(leave.heading, "离开此页？");
    EXPECT_EQ(leave.cancel, "留在此页");
    EXPECT_EQ(leave.action, "离开");
    EXPECT_TRUE(leave.destructive);
}

} // namespace
} // namespace tavu
