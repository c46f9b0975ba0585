// Every test runs with its own temporary HOME and XDG directories, so no test sees the
// user's files or another test's.
#include "test_environment.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <glib.h>
#include <gtest/gtest.h>

namespace tavu::test {
namespace {

std::filesystem::path currentHome;
// The machine's temporary directory, read before any test points TMPDIR into its own home.
const std::filesystem::path machineTemporary = std::filesystem::temp_directory_path();

class PrivateHome : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        std::string pattern = (machineTemporary / "tavu-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        currentHome = pattern;
        const std::pair<const char*, const char*> directories[] = {
            {"XDG_DATA_HOME", ".local/share"}, {"XDG_CONFIG_HOME", ".config"},
            {"XDG_CACHE_HOME", ".cache"},      {"XDG_STATE_HOME", ".local/state"},
            {"XDG_RUNTIME_DIR", "runtime"},    {"TMPDIR", "tmp"},
        };
        ::setenv("HOME", currentHome.c_str(), 1);
        for (const auto& [variable, relative] : directories) {
            const auto path = currentHome / relative;
            std::filesystem::create_directories(path);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            ::setenv(variable, path.c_str(), 1);
        }
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::error_code ignored;
        std::filesystem::permissions(currentHome, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(currentHome, ignored);
    }
};

} // namespace

std::filesystem::path home() {
    return currentHome;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::multiset<std::string> lines(std::string_view text) {
    std::multiset<std::string> set;
    for (std::size_t at; (at = text.find('\n')) != std::string_view::npos;
         text.remove_prefix(at + 1))
        set.emplace(text.substr(0, at));
    if (!text.empty())
        set.emplace(text);
    return set;
}

} // namespace tavu::test

// A GLib critical (a failed precondition in GLib, GTK or WebKit: a wrong object, a freed one)
// fails the running test; the message is still written as usual.
GLogWriterOutput failOnCritical(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer data) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
        std::string message;
        for (gsize i = 0; i < count; ++i)
            if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0)
                message = static_cast<const char*>(fields[i].value);
        ADD_FAILURE() << "GLib critical: " << message;
    }
    return g_log_writer_default(level, fields, count, data);
}

int main(int argc, char** argv) {
    g_log_set_writer_func(failOnCritical, nullptr, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new tavu::test::PrivateHome);
    return RUN_ALL_TESTS();
}
