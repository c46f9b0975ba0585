// The page's unsaved input on disk, with real files: what the page hands is there for the next
// run, private to the user, and gone once saved or emptied; input refused and files of any other
// kind lose nothing that is kept.
#include "file_io.h"
#include "page_drafts_store.h"
#include "test_environment.h"

#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;

fs::path draftsFile() {
    return test::home() / "drafts/drafts.json";
}

Drafts onDisk() {
    const auto text = readSmallFile(draftsFile(), DraftStore::kMaxBytes);
    return text ? parseDrafts(*text) : Drafts{};
}

TEST(DraftStore, WhatThePageHandsIsThereForTheNextRunUntilSaved) {
    {
        DraftStore store(draftsFile());
        EXPECT_TRUE(store.empty());
        ASSERT_TRUE(store.set("flash-form", DraftFields{{"text", "第一"}}));
        ASSERT_TRUE(store.set("client-form", DraftFields{{"name", "李"}, {"phone", "138"}}));
        store.flush(); // as at a signal to end: on disk before this returns
        EXPECT_EQ(onDisk(), store.drafts());
        ASSERT_TRUE(store.set("flash-form", DraftFields{{"text", "第一句\n第二句 \"<b>\""}}));
    } // the app ends: what still waits is written
    struct stat info {};
    ASSERT_EQ(::stat(draftsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    DraftStore next(draftsFile());
    const Drafts kept{{"client-form", {{"name", "李"}, {"phone", "138"}}},
                      {"flash-form", {{"text", "第一句\n第二句 \"<b>\""}}}};
    EXPECT_EQ(next.drafts(), kept);
    ASSERT_TRUE(next.set("client-form", std::nullopt));             // saved
    ASSERT_TRUE(next.set("flash-form", DraftFields{{"text", ""}})); // emptied by hand
    EXPECT_TRUE(next.empty());
    next.flush();
    EXPECT_FALSE(fs::exists(draftsFile())) << "no drafts, no file";

    ASSERT_TRUE(next.set("flash-form", DraftFields{{"text", "再写"}}));
    next.clear(); // the user left the page with it
    next.flush();
    EXPECT_FALSE(fs::exists(draftsFile()));
}

TEST(DraftStore, InputItCannotKeepChangesNothing) {
    DraftStore store(draftsFile());
    ASSERT_TRUE(store.set("flash-form", DraftFields{{"text", "要点"}}));
    const Drafts before = store.drafts();
    const struct {
        const char* name;
        std::string form;
        DraftFields fields;
    } cases[] = {
        {"a path for a form", "../flash-form", {{"text", "x"}}},
        {"no form", "", {{"text", "x"}}},
        {"a form name too long", std::string(65, 'f'), {{"text", "x"}}},
        {"a form name not ASCII", "表单", {{"text", "x"}}},
        {"a field name with a slash", "flash-form", {{"a/b", "x"}}},
        {"more than the store keeps",
         "flash-form",
         {{"text", std::string(DraftStore::kMaxBytes, 'x')}}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(store.set(c.form, c.fields)) << c.name;
        EXPECT_EQ(store.drafts(), before) << c.name;
    }
    store.flush();
    EXPECT_EQ(onDisk(), before);
}

TEST(DraftFile, AnyOtherFileHoldsNoDrafts) {
    const struct {
        const char* name;
        const char* text;
        Drafts expected;
    } cases[] = {
        {"drafts",
         R"({"version":1,"forms":{"flash-form":{"text":"要点"}}})",
         {{"flash-form", {{"text", "要点"}}}}},
        {"none", R"({"version":1,"forms":{}})", {}},
        {"empty", "", {}},
        {"torn", R"({"version":1,"forms":{"flash-form":{"text":"要)", {}},
        {"a later version", R"({"version":2,"forms":{"flash-form":{"text":"x"}}})", {}},
        {"no version", R"({"forms":{"flash-form":{"text":"x"}}})", {}},
        {"forms a list", R"({"version":1,"forms":[]})", {}},
        {"a form's fields a list", R"({"version":1,"forms":{"f":["x"]}})", {}},
        {"a field a number", R"({"version":1,"forms":{"f":{"minutes":50}}})", {}},
        {"a form named as a path", R"({"version":1,"forms":{"../f":{"text":"x"}}})", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDrafts(c.text), c.expected) << c.name;
    const Drafts round{{"f", {{"a", "\"\\\n\u2028"}}}, {"g", {}}};
    EXPECT_EQ(parseDrafts(draftsText(round)), round);
}

} // namespace
} // namespace tavu
