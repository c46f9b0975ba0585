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

bool iterateUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    return done();
}

std::string snapshotOf(int account) {
    return json({{"account", account}}).dump();
}

std::string tokenOf(int account) {
    return "token-" + std::to_string(account);
}

TEST(StoreWriter, WritesWaitingForTheLockBecomeOneWriteOfTheLatestState) {
    const auto container = WidgetData::container();
    ASSERT_TRUE(container);
    std::vector<Publication> outcomes;
    StoreWriter writer([&](Publication outcome) { outcomes.push_back(outcome); });
    {
        // Another process holds the store's lock (as a widget storing an answer does).
        const FileLock widget(*container / WidgetData::lockFile, std::chrono::milliseconds(0));
        ASSERT_TRUE(widget.held());
        for (int account = 0; account < 1000; ++account)
            ASSERT_TRUE(writer.publish(snapshotOf(account), tokenOf(account),
                                       "https://studio.example", account % 2 == 0));
        writer.withdraw();
        EXPECT_EQ(writer.credential(), json::object()) << "signed out, though nothing is written";
        ASSERT_TRUE(
            writer.publish(snapshotOf(1000), tokenOf(1000), "HTTPS://studio.example:443/", false));
        const json asked = writer.credential();
        EXPECT_EQ(asked["token"], tokenOf(1000));
        EXPECT_EQ(asked["server"], "https://studio.example");
        EXPECT_EQ(WidgetData::read(WidgetData::credentialFile), json::object())
            << "nothing is written while the lock is held";
        // The lock goes here.
    }
    ASSERT_TRUE(iterateUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector{Publication::Stored}) << "one write for everything that waited";
    const json credential = WidgetData::read(WidgetData::credentialFile);
    EXPECT_EQ(credential["token"], tokenOf(1000));
    EXPECT_EQ(credential["masked"], false);
    EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile), json({{"account", 1000}}));
    const auto marker = WidgetCenter::reloadMarker();
    ASSERT_TRUE(marker);
    EXPECT_TRUE(std::filesystem::exists(*marker)) << "the widgets are told after the write";
    EXPECT_EQ(writer.credential(), credential) << "written: the file is read again";
}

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
    for (const auto& c : refused) {
        EXPECT_FALSE(writer.publish(c.snapshot, c.token, c.server, true)) << c.name;
        EXPECT_EQ(writer.credential(), stored) << c.name;
    }
    ASSERT_TRUE(iterateUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(WidgetData::read(WidgetData::credentialFile), stored);
    EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile), json({{"account", 1}}));
}

TEST(StoreWriter, WhatWaitsIsWrittenBeforeTheWriterGoes) {
    {
        StoreWriter writer([](Publication) {});
        for (int account = 0; account < 50; ++account)
            writer.publish(snapshotOf(account), tokenOf(account), "https://studio.example", true);
    }
    EXPECT_EQ(WidgetData::read(WidgetData::credentialFile)["token"], tokenOf(49));
    EXPECT_EQ(WidgetData::read(WidgetData::scheduleFile), json({{"account", 49}}));
    {
        StoreWriter writer([](Publication) {});
        writer.withdraw();
    }
    EXPECT_EQ(WidgetData::read(WidgetData::credentialFile), json::object());
    EXPECT_FALSE(std::filesystem::exists(*WidgetData::container() / WidgetData::scheduleFile));
}

} // namespace
} // namespace tavu
