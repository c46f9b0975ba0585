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

// A memory file holding `bytes`, then grown with zeros to `size` when one is given.
UniqueFd memoryFile(const std::string& bytes, off_t size = -1) {
    // The write leaves the file offset at the end and nothing rewinds it, so the writer has to
    // read from the start whatever offset it is handed.
    UniqueFd file(memfd_create("export-test", MFD_CLOEXEC));
    EXPECT_EQ(::write(file.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // Growing the file this way adds zeros without writing them, which keeps the cases at the size
    // limit cheap. A size of 0 would also count as given; only a negative one leaves the file
    // alone.
    if (size >= 0) {
        EXPECT_EQ(ftruncate(file.get(), size), 0);
    }
    return file;
}

// Queues the jobs and runs the default main context, through which the outcomes are delivered,
// until each job has one or 20 seconds pass. On a timeout the result is shorter than the jobs, so
// callers check its size first.
std::vector<ExportWriter::Outcome> writeAll(std::vector<std::pair<std::string, ExportText>> jobs) {
    std::vector<ExportWriter::Outcome> outcomes;
    ExportWriter writer([&](const ExportWriter::Outcome& outcome) { outcomes.push_back(outcome); });
    const std::size_t count = jobs.size();
    for (auto& [name, text] : jobs)
        writer.write(std::move(name), std::move(text));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The iteration does not block: a blocking one could sleep past the deadline if no outcome
    // ever came.
    while (outcomes.size() < count && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    return outcomes;
}

TEST(ExportWriter, EveryTextGetsItsOutcomeInTheOrderGiven) {
    // QUJD is Base64 for ABC. The size limit is tested from both sides: exactly
    // kLongestExportBytes is written, zeros included, and one byte more is refused. QQ lacks its
    // padding and gets the same message as a text that is too large. The name .. fails for both
    // kinds of text.
    const struct {
        const char* name;
        std::string fileName;
        // A function makes the text when its job is built, so an open file can be moved into that
        // job while the table stays const.
        std::function<ExportText()> text;
        std::string expected; // the file's bytes, or the message
        bool written;
    } cases[] = {
        {"Base64", "a.csv", [] { return ExportText{.base64 = "QUJD"}; }, "ABC", true},
        {"bytes", "b.csv", [] { return ExportText{.bytes = memoryFile("ABC")}; }, "ABC", true},
        {"no bytes", "c.csv", [] { return ExportText{.bytes = memoryFile("")}; }, "", true},
        {"as many bytes as the longest text stands for", "d.csv",
         [] { return ExportText{.bytes = memoryFile("ABC", off_t(kLongestExportBytes))}; },
         "ABC" + std::string(kLongestExportBytes - 3, '\0'), true},
        {"one byte more", "e.csv",
         [] { return ExportText{.bytes = memoryFile("", off_t(kLongestExportBytes) + 1)}; },
         kExportTooLarge, false},
        {"bytes that cannot be read", "f.csv",
         [] { return ExportText{.bytes = UniqueFd(::open("/", O_RDONLY | O_DIRECTORY))}; },
         kExportFailed, false},
        {"no Base64", "g.csv", [] { return ExportText{.base64 = "QQ"}; }, kExportTooLarge, false},
        {"no file name", "..", [] { return ExportText{.base64 = "QUJD"}; }, kExportFailed, false},
        {"bytes and no file name", "..", [] { return ExportText{.bytes = memoryFile("ABC")}; },
         kExportFailed, false},
    };
    std::vector<std::pair<std::string, ExportText>> jobs;
    for (const auto& c : cases)
        jobs.emplace_back(c.fileName, c.text());
    const auto outcomes = writeAll(std::move(jobs));
    // Stops here on a mismatch, because the loop pairs outcomes and cases by index.
    ASSERT_EQ(outcomes.size(), std::size(cases));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& c = cases[i];
        if (c.written) {
            const auto* file = std::get_if<fs::path>(&outcomes[i]);
            ASSERT_TRUE(file) << c.name;
            EXPECT_EQ(file->filename(), c.fileName) << c.name;
            EXPECT_EQ(test::readFile(*file), c.expected) << c.name;
            // The writer leaves a finished file to its receiver, so the test removes it, with its
            // folder, before the check for an empty temporary folder below.
            ExportWriter::removeFolder(*file);
        } else {
            ASSERT_TRUE(std::holds_alternative<const char*>(outcomes[i])) << c.name;
            EXPECT_STREQ(std::get<const char*>(outcomes[i]), c.expected.c_str()) << c.name;
        }
    }
    // This covers the refused jobs as well: they must leave no folder behind.
    EXPECT_TRUE(fs::is_empty(g_get_tmp_dir()));
}

// The writer goes while its file is written: the outcome reaches nobody, and the file goes.
TEST(ExportWriter, AFileWrittenForAnOwnerThatWentIsRemoved) {
    // Declared outside the block because it is read after the writer is gone, and a late outcome
    // would set it.
    bool reached = false;
    {
        ExportWriter writer([&](const ExportWriter::Outcome&) { reached = true; });
        // The longest text allowed gives the worker a long job, so that the writer is likely to be
        // destroyed while the file is still being written.
        writer.write("a.csv", {.base64 = std::string(kLongestExportBase64, 'A')});
        // Until the worker has taken the job (the destructor drops jobs not started).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The first entry in the temporary folder shows that the job has started. The main context
        // is not run here, so no outcome can be delivered while the writer still exists.
        while (fs::is_empty(g_get_tmp_dir()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    // Runs whatever the worker had already queued for the main context; an outcome that still got
    // through would show up only now.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(reached);
    EXPECT_TRUE(fs::is_empty(g_get_tmp_dir()));
}

// A run that ended while exports waited left their folders: the next start removes those and
// nothing else in the shared temporary folder.
TEST(ExportWriter, FoldersLeftByAnEarlierRunAreRemovedAndNothingElse) {
    const fs::path temporary = test::home() / "left-behind";
    fs::create_directories(temporary);
    // Made by the writer's own function, so the folder has the name that a real export would have.
    const auto ours = ExportWriter::newFolder(temporary);
    ASSERT_TRUE(ours);
    test::writeFile(*ours / "今日排班.csv", "x");
    const fs::path elsewhere = test::home() / "elsewhere";
    fs::create_directories(elsewhere);
    test::writeFile(elsewhere / "keep", "x");
    // Cutting this to 35 characters and adding 1 or 2 changes only the last digit. Those names are
    // still well formed, so the file and the link can be spared only for what they are.
    const std::string uuid = "0F0E0D0C-0B0A-4908-8706-050403020100";
    // Each entry misses one condition for removal: the prefix, the exact length, a valid UUID, or
    // being a real folder.
    const struct {
        fs::path path;
        const char* what;
    } kept[] = {
        {temporary / uuid, "a folder of another program, named by a UUID only"},
        {temporary / ("tavu-export-" + uuid + "x"), "a longer name"},
        {temporary / "tavu-export-0F0E0D0C-0B0A-4908-8706-05040302010Z", "not a UUID"},
        {temporary / ("tavu-export-" + uuid.substr(0, 35) + "1"), "a file, not a folder"},
        {temporary / ("tavu-export-" + uuid.substr(0, 35) + "2"), "a link to a folder"},
    };
    fs::create_directories(kept[0].path);
    fs::create_directories(kept[1].path);
    fs::create_directories(kept[2].path);
    test::writeFile(kept[3].path, "x");
    fs::create_directory_symlink(elsewhere, kept[4].path);

    ExportWriter::removeLeftFolders(temporary);
    EXPECT_FALSE(fs::exists(*ours));
    // symlink_status looks at the link itself, where a plain exists would follow it to its target.
    // The target's content is checked separately below, in case removal went through the link.
    for (const auto& [path, what] : kept)
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << what;
    EXPECT_TRUE(fs::exists(elsewhere / "keep"));
    ExportWriter::removeLeftFolders(test::home() / "no such folder"); // nothing to do, no throw
}

} // namespace
} // namespace tavu
