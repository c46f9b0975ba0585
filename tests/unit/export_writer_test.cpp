// The export writer with real files: every kind of text and its outcome, in order, and a file
// written for an owner that went is not left behind.
#include "export_writer.h"
#include "file_export.h"
#include "test_environment.h"

#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;

// A memory file holding `text`, sealed against changes of size when `sealed`.
UniqueFd memoryFile(const std::string& text, bool sealed, off_t size = -1) {
    UniqueFd file(memfd_create("export-test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    EXPECT_EQ(::write(file.get(), text.data(), text.size()), ssize_t(text.size()));
    if (size >= 0) {
        EXPECT_EQ(ftruncate(file.get(), size), 0);
    }
    if (sealed) {
        EXPECT_EQ(fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
    }
    return file;
}

std::vector<ExportWriter::Outcome> writeAll(std::vector<std::pair<std::string, ExportText>> jobs) {
    std::vector<ExportWriter::Outcome> outcomes;
    ExportWriter writer([&](const ExportWriter::Outcome& outcome) { outcomes.push_back(outcome); });
    const std::size_t count = jobs.size();
    for (auto& [name, text] : jobs)
        writer.write(std::move(name), std::move(text));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (outcomes.size() < count && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    return outcomes;
}

TEST(ExportWriter, EveryTextGetsItsOutcomeInTheOrderGiven) {
    const struct {
        const char* name;
        std::string fileName;
        std::function<ExportText()> text;
        std::string expected; // the file's bytes, or the message
        bool written;
    } cases[] = {
        {"held", "a.csv", [] { return ExportText{.held = "QUJD"}; }, "ABC", true},
        {"sealed file", "b.csv", [] { return ExportText{.file = memoryFile("QUJD", true)}; }, "ABC",
         true},
        {"empty sealed file", "c.csv", [] { return ExportText{.file = memoryFile("", true)}; }, "",
         true},
        {"file that may still shrink", "d.csv",
         [] { return ExportText{.file = memoryFile("QUJD", false)}; }, kExportFailed, false},
        {"sealed file over the limit", "e.csv",
         [] { return ExportText{.file = memoryFile("", true, off_t(kLongestExportBase64) + 4)}; },
         kExportTooLarge, false},
        {"no Base64", "f.csv", [] { return ExportText{.held = "QQ"}; }, kExportTooLarge, false},
        {"no file name", "..", [] { return ExportText{.held = "QUJD"}; }, kExportFailed, false},
    };
    std::vector<std::pair<std::string, ExportText>> jobs;
    for (const auto& c : cases)
        jobs.emplace_back(c.fileName, c.text());
    const auto outcomes = writeAll(std::move(jobs));
    ASSERT_EQ(outcomes.size(), std::size(cases));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& c = cases[i];
        if (c.written) {
            const auto* file = std::get_if<fs::path>(&outcomes[i]);
            ASSERT_TRUE(file) << c.name;
            EXPECT_EQ(file->filename(), c.fileName) << c.name;
            EXPECT_EQ(test::readFile(*file), c.expected) << c.name;
            ExportWriter::removeFolder(*file);
        } else {
            ASSERT_TRUE(std::holds_alternative<const char*>(outcomes[i])) << c.name;
            EXPECT_STREQ(std::get<const char*>(outcomes[i]), c.expected.c_str()) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_empty(g_get_tmp_dir()));
}

// The writer goes while its file is written: the outcome reaches nobody, and the file goes.
TEST(ExportWriter, AFileWrittenForAnOwnerThatWentIsRemoved) {
    bool reached = false;
    {
        ExportWriter writer([&](const ExportWriter::Outcome&) { reached = true; });
        writer.write("a.csv", {.held = std::string(kLongestExportBase64, 'A')});
        // Until the worker has taken the job (the destructor drops jobs not started).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fs::is_empty(g_get_tmp_dir()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(reached);
    EXPECT_TRUE(fs::is_empty(g_get_tmp_dir()));
}

} // namespace
} // namespace tavu
