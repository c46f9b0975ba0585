// The store writer with real files: the main thread never waits for the store, what waits is
// written as its latest state, and nothing asked for is lost when the writer goes.
#include "file_io.h"
#include "store_writer.h"
#include "test_environment.h"
#include "widget_center.h"

#include <chrono>
#include <functional>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

namespace tavu {
namespace {

using nlohmann::json;
using Publication = WidgetData::Publication;

// Runs the default main context until done() holds or 20 seconds of steady time have passed. The
// iteration is told not to block (FALSE), so both conditions are looked at again on each pass.
// done() is asked once more at the end, so a condition met by the last iteration still counts as
// met.
bool iterateUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    return done();
}

// The account number becomes the count, so a stored day tells which publish it came from:
// snapshotOf(1000) is {"count":1000}, and its partner tokenOf(1000) is "token-1000".
std::string snapshotOf(int account) {
    return json({{"count", account}}).dump();
}

std::string tokenOf(int account) {
    return "token-" + std::to_string(account);
}

TEST(StoreWriter, WritesWaitingForTheLockBecomeOneWriteOfTheLatestState) {
    const auto container = WidgetData::container();
    ASSERT_TRUE(container);
    std::vector<Publication> outcomes;
    // The callback writes into outcomes by reference, so outcomes is declared first: the writer is
    // destroyed before it and can still report while it goes.
    StoreWriter writer([&](Publication outcome) { outcomes.push_back(outcome); });
    {
        // Another process holds the store's lock (as a widget storing an answer does).
        const FileLock widget(*container / WidgetData::lockFile, std::chrono::milliseconds(0));
        // The rest of the block rests on this lock. Were it not held, the writer could store at
        // once and the checks on the untouched files would prove nothing.
        ASSERT_TRUE(widget.held());
        for (int account = 0; account < 1000; ++account)
            ASSERT_TRUE(writer.publish(snapshotOf(account), tokenOf(account),
                                       "https://studio.example", account % 2 == 0));
        // The withdrawal replaces the thousand publishes still waiting, and the publish after it
        // replaces the withdrawal in turn. credential() has to follow each of these steps although
        // the file stays as it was.
        writer.withdraw();
        EXPECT_EQ(writer.credential(), json::object()) << "signed out, though nothing is written";
        ASSERT_TRUE(
            writer.publish(snapshotOf(1000), tokenOf(1000), "HTTPS://studio.example:443/", false));
        const json asked = writer.credential();
        // While a write waits, credential() answers with what was asked for last, the server
        // already in its plain form: the scheme in small letters, without the default port 443 and
        // without the final slash.
        EXPECT_EQ(asked["token"], tokenOf(1000));
        EXPECT_EQ(asked["server"], "https://studio.example");
        EXPECT_EQ(WidgetData::read(WidgetData::credentialFile), json::object())
            << "nothing is written while the lock is held";
        // The lock goes here.
    }
    // The lock is free from here on. The outcome is awaited by iterating the main context, not by
    // a sleep.
    ASSERT_TRUE(iterateUntil([&] { return !outcomes.empty(); }));
    // A thousand publishes, a withdrawal and one more publish make 1002 requests, yet the callback
    // is heard once.
    EXPECT_EQ(outcomes, std::vector{Publication::Stored}) << "one write for everything that waited";
    const json credential = WidgetData::read(WidgetData::credentialFile);
    EXPECT_EQ(credential["token"], tokenOf(1000));
    EXPECT_EQ(credential["masked"], false);
    EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile), json({{"count", 1000}}));
    const auto marker = WidgetCenter::reloadMarker();
    ASSERT_TRUE(marker);
    EXPECT_TRUE(std::filesystem::exists(*marker)) << "the widgets are told after the write";
    EXPECT_EQ(writer.credential(), credential) << "written: the file is read again";
}

// One accepted publish gives the state to compare with. A refusal is told by publish() itself
// returning false, and it must leave both what credential() answers and what is later written as
// they were.
TEST(StoreWriter, RefusedPublishesChangeNothing) {
    std::vector<Publication> outcomes;
    StoreWriter writer([&](Publication outcome) { outcomes.push_back(outcome); });
    ASSERT_TRUE(writer.publish(snapshotOf(1), tokenOf(1), "https://studio.example", true));
    const json stored = writer.credential();
    const struct {
        const char* name;
        std::string snapshot, token, server;
    } refused[] = {
        {"a public plain-HTTP server", snapshotOf(2), tokenOf(2), "http://203.0.113.7"},
        {"a snapshot that is an array", "[1]", tokenOf(2), "https://studio.example"},
        {"a snapshot that is no JSON", "{", tokenOf(2), "https://studio.example"},
        {"a snapshot over the widgets' limit",
         json({{"filler", std::string(WidgetData::largestSnapshot, 'x')}}).dump(), tokenOf(2),
         "https://studio.example"},
        {"a token that is no UTF-8", snapshotOf(2), "\xff", "https://studio.example"},
    };
    // The refused rows carry the values of account 2, so anything let through would show as
    // token-2 or a count of 2. The filler alone is as long as largestSnapshot, and the JSON around
    // it takes the snapshot over the limit.
    for (const auto& c : refused) {
        EXPECT_FALSE(writer.publish(c.snapshot, c.token, c.server, true)) << c.name;
        EXPECT_EQ(writer.credential(), stored) << c.name;
    }
    ASSERT_TRUE(iterateUntil([&] { return !outcomes.empty(); }));
    // The whole objects are compared: the credential answered right after the accepted publish is
    // the one that must end up in the file.
    EXPECT_EQ(WidgetData::read(WidgetData::credentialFile), stored);
    EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile), json({{"count", 1}}));
}

// A refresh that brings nothing new costs the disk and the widgets nothing; a new day or a new
// session is written (with a new generation, so that a widget's answer under way yields to it)
// and told. Each step is one publish, written before the next.
TEST(StoreWriter, OnlyAChangeIsWrittenAndTold) {
    const auto container = WidgetData::container();
    const auto marker = WidgetCenter::reloadMarker();
    ASSERT_TRUE(container && marker);
    std::vector<Publication> outcomes;
    StoreWriter writer([&](Publication outcome) { outcomes.push_back(outcome); });
    // Builds a day with a number of sessions. "notes" and "x" are there to be dropped: the checks
    // at the end of the loop look for a stored day without them.
    const auto day = [](int sessions) {
        json list = json::array();
        for (int i = 0; i < sessions; ++i)
            list.push_back({{"id", std::to_string(i)}, {"start", "09:00"}, {"notes", "长文本"}});
        return json({{"date", "2026-12-18"}, {"count", sessions}, {"sessions", list}, {"x", 1}})
            .dump();
    };
    // The rows depend on their order, as each is measured against the state the one before it
    // left. The third differs from the second only in how the server is typed, which comes to the
    // same server, so nothing is written.
    const struct {
        const char* name;
        std::string snapshot, token, server;
        bool masked;
        bool written; // else the store and the widgets are left alone
    } steps[] = {
        {"the first sign-in", day(2), "t1", "https://studio.example", true, true},
        {"the same day again", day(2), "t1", "https://studio.example", true, false},
        {"the same day, the server as typed", day(2), "t1", "HTTPS://studio.example:443/", true,
         false},
        {"a session more", day(3), "t1", "https://studio.example", true, true},
        {"names shown", day(3), "t1", "https://studio.example", false, true},
        {"a new session", day(3), "t2", "https://studio.example", false, true},
        {"signed out", "{}", "", "", true, true},
        {"signed out again", "{}", "", "", true, false},
    };
    for (const auto& step : steps) {
        // With the marker removed first, finding it afterwards means that this very step told the
        // widgets.
        std::filesystem::remove(*marker);
        const json before = WidgetData::read(WidgetData::credentialFile);
        // Counted before the publish, so that the wait below ends with this step's outcome and not
        // with an earlier one.
        const std::size_t heard = outcomes.size();
        ASSERT_TRUE(writer.publish(step.snapshot, step.token, step.server, step.masked))
            << step.name;
        ASSERT_TRUE(iterateUntil([&] { return outcomes.size() > heard; })) << step.name;
        // A step that changes nothing reports Stored as well. The outcome therefore cannot tell
        // whether the disk was touched; the marker and the credential do.
        EXPECT_EQ(outcomes.back(), Publication::Stored) << step.name;
        const json after = WidgetData::read(WidgetData::credentialFile);
        EXPECT_EQ(std::filesystem::exists(*marker), step.written) << step.name << ": the widgets";
        if (!step.written) {
            EXPECT_EQ(after, before) << step.name << ": the same generation";
            continue;
        }
        // A sign-out leaves no token and no sessions to look at. Indexing an empty std::string at
        // 0 gives '\0', so the test holds for "" too.
        if (step.token[0] == '\0')
            continue;
        // Before the first sign-in the credential has no generation, hence the default of "".
        EXPECT_NE(after["generation"], before.value("generation", "")) << step.name;
        EXPECT_EQ(after["token"], step.token) << step.name;
        // Of the day only what the widgets read is kept.
        const json stored = WidgetData::read(WidgetData::scheduleFile);
        EXPECT_FALSE(stored.contains("x")) << step.name;
        EXPECT_EQ(stored["sessions"].size(), stored["count"]) << step.name;
        EXPECT_EQ(stored["sessions"][0], json({{"id", "0"}, {"start", "09:00"}})) << step.name;
    }
}

// The main context is not iterated here, so the writer's destructor alone must see to it that the
// last request reaches the files.
TEST(StoreWriter, WhatWaitsIsWrittenBeforeTheWriterGoes) {
    {
        StoreWriter writer([](Publication) {});
        for (int account = 0; account < 50; ++account)
            writer.publish(snapshotOf(account), tokenOf(account), "https://studio.example", true);
    }
    // Of the accounts 0 to 49 the last one is what remains.
    EXPECT_EQ(WidgetData::read(WidgetData::credentialFile)["token"], tokenOf(49));
    EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile), json({{"count", 49}}));
    {
        // A second writer starts from the files the first one left. Its withdrawal empties the
        // credential and removes the schedule file altogether.
        StoreWriter writer([](Publication) {});
        writer.withdraw();
    }
    EXPECT_EQ(WidgetData::read(WidgetData::credentialFile), json::object());
    EXPECT_FALSE(std::filesystem::exists(*WidgetData::container() / WidgetData::scheduleFile));
}

} // namespace
} // namespace tavu
