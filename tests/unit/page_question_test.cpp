#include "page_question.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

TEST(PageQuestion, ThePagesOwnQuestionsAreAskedInTheAppsWordsAndAnythingElseAsItIs) {
    const PageQuestion booking{"仍要预约吗？", "2000-01-01 10:00 已经过去。", "取消", "仍然预约",
                               false};
    const std::string longText(1001, 'x');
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
        {"leaving with words of its own", R"({"question":"leave","heading":"走吗"})",
         std::nullopt},
        {"no action", R"({"question":"confirm","heading":"h","body":"b"})", std::nullopt},
        {"an empty action", R"({"question":"confirm","heading":"h","body":"b","action":""})",
         std::nullopt},
        {"an empty heading", R"({"question":"confirm","heading":"","body":"b","action":"a"})",
         std::nullopt},
        {"a number for text", R"({"question":"confirm","heading":1,"body":"b","action":"a"})",
         std::nullopt},
        {"a body too long to show",
         R"({"question":"confirm","heading":"h","body":")" + longText + R"(","action":"a"})",
         std::nullopt},
        {"a label too long for a button",
         R"({"question":"confirm","heading":"h","body":"b","action":")" +
             std::string(41, 'x') + R"("})",
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pageQuestion(c.message), c.expected) << c.name;

    const PageQuestion leave = leaveQuestion();
    EXPECT_EQ(leave.heading, "离开此页？");
    EXPECT_EQ(leave.cancel, "留在此页");
    EXPECT_EQ(leave.action, "离开");
    EXPECT_TRUE(leave.destructive);
}

} // namespace
} // namespace tavu
