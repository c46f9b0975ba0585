// The page's CSV export (www/js/csv.js) on a bare JavaScriptCore context: the file as the
// page loads it, without a browser around it.
#include "javascript_context.h"
#include "test_environment.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

class CsvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string script = test::readFile(TAVU_SOURCE_DIR "/www/js/csv.js");
        ASSERT_FALSE(script.empty());
        run("var window = globalThis;");
        run(script);
    }
    std::string run(const std::string& expression) { return context_.run(expression); }

  private:
    test::JavaScriptContext context_;
};

// A cell a spreadsheet would run as a formula is written as text; quotes are doubled.
TEST_F(CsvTest, CellsAreQuotedAndNeverFormulas) {
    const std::pair<const char*, const char*> cases[] = {
        {"'甲'", R"("\"甲\"")"},
        {"'=1+1'", R"("\"'=1+1\"")"},
        {"'+86 123'", R"("\"'+86 123\"")"},
        {"'-2'", R"("\"'-2\"")"},
        {"'@SUM(A1)'", R"("\"'@SUM(A1)\"")"},
        {"'\\tx'", R"("\"'\tx\"")"},
        {"'\\rx'", R"("\"'\rx\"")"},
        {"'说\"好\"'", R"("\"说\"\"好\"\"\"")"},
        {"'a=b'", R"("\"a=b\"")"},
        {"undefined", R"("\"\"")"},
        {"null", R"("\"\"")"},
        {"42", R"("\"42\"")"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(run(std::string("TavuCsv.cell(") + value + ")"), expected) << value;
}

// The file begins with a byte-order mark, so that spreadsheets read it as UTF-8.
const std::string kHeader = "\"\xEF\xBB\xBF"
                            R"(\"开始\",\"结束\",\"来访者\",\"记录编号\"\r\n)";

TEST_F(CsvTest, TheScheduleIsOneRowASessionAfterTheHeader) {
    EXPECT_EQ(run("TavuCsv.scheduleCsv({sessions: [{start: '09:00', end: '09:50', name: '=甲', "
                  "id: 'R-1'}]})"),
              kHeader + R"(\"09:00\",\"09:50\",\"'=甲\",\"R-1\"\r\n")");
    // A snapshot without sessions (signed out, or an answer of another form): the header only.
    for (const char* snapshot : {"{}", "{sessions: 'none'}", "{sessions: null}"})
        EXPECT_EQ(run(std::string("TavuCsv.scheduleCsv(") + snapshot + ")"), kHeader + "\"")
            << snapshot;
}

} // namespace
} // namespace tavu
