// Every test program runs in one private root made before any GLib call: HOME, the XDG
// directories and TMPDIR point into it for the whole process (GLib reads them once and keeps
// them), and it is emptied after every test, so no test sees the user's files or another
// test's, and the program leaves nothing behind when it ends.
#include "test_environment.h"

#include "gobject_ptr.h"
#include "renderer_choice.h"
#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

namespace tavu::test {
namespace {

namespace fs = std::filesystem;

fs::path root;
// The environment as the program began, with the root's variables: each test starts with it.
std::map<std::string, std::string> startEnvironment;

std::map<std::string, std::string> currentEnvironment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

// Only the variables a test changed are written back.
void restoreEnvironment() {
    const auto now = currentEnvironment();
    for (const auto& [name, value] : now)
        if (!startEnvironment.contains(name))
            ::unsetenv(name.c_str());
    for (const auto& [name, value] : startEnvironment)
        if (const auto found = now.find(name); found == now.end() || found->second != value)
            ::setenv(name.c_str(), value.c_str(), 1);
}

// The system's configuration folders are the test's own too: a TaVu package installed on the
// machine (its autostart entry in /etc/xdg) changes nothing a test sees.
constexpr std::pair<const char*, const char*> kDirectories[] = {
    {"XDG_DATA_HOME", ".local/share"}, {"XDG_CONFIG_HOME", ".config"},
    {"XDG_CACHE_HOME", ".cache"},      {"XDG_STATE_HOME", ".local/state"},
    {"XDG_RUNTIME_DIR", "runtime"},    {"TMPDIR", "tmp"},
    {"XDG_CONFIG_DIRS", "etc-xdg"},
};

void makeDirectories() {
    for (const auto& [variable, relative] : kDirectories) {
        const auto path = root / relative;
        fs::create_directories(path);
        fs::permissions(path, fs::perms::owner_all);
    }
    // GSettings' keyfile backend makes its folder once, when it starts: it is there for each test.
    fs::create_directories(root / ".config/glib-2.0/settings");
}

// The programs' settings, where the test program keeps them in a backend of its own
// (GSETTINGS_BACKEND: memory, or keyfile in the test's HOME, shared with the programs it
// starts): each test begins with the defaults. Elsewhere (the desktop's dconf of a test's own
// bus) they go with the files.
void resetSettings() {
    if (!g_getenv("GSETTINGS_BACKEND"))
        return;
    const GObjectPtr<GSettings> settings = Settings::open();
    GSettingsSchema* schema = nullptr;
    g_object_get(settings.get(), "settings-schema", &schema, nullptr);
    const UniquePtr<GSettingsSchema, g_settings_schema_unref> owned(schema);
    const UniquePtr<char*, g_strfreev> keys(g_settings_schema_list_keys(schema));
    for (char** key = keys.get(); *key; ++key)
        g_settings_reset(settings.get(), *key);
    g_settings_sync();
}

// Before anything reads the environment: the process's root and its variables.
void makeRoot() {
    std::string pattern = (fs::temp_directory_path() / "tavu-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    root = pattern;
    ::setenv("HOME", root.c_str(), 1);
    // Mesa keeps its shader cache's folder for the process; it goes with every test's files.
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // Every test draws as the programs do without a GPU, whatever the machine has, and so does
    // every program a test starts unless it chooses for itself: Mesa's software GL of Debian 12
    // leaks at exit, which the sanitizers would report.
    setRendererEnvironment(Renderer::Cairo, {TAVU_TEST_GTK_MAJOR, TAVU_TEST_GTK_MINOR});
    for (const auto& [variable, relative] : kDirectories)
        ::setenv(variable, (root / relative).c_str(), 1);
    makeDirectories();
    startEnvironment = currentEnvironment();
}

// A test may leave a folder it made unreadable or unwritable: opened again before removal.
void removeEverythingIn(const fs::path& directory) {
    std::error_code ignored;
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::recursive_directory_iterator
             it(directory, fs::directory_options::skip_permission_denied, ignored),
         end;
         it != end; it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::directory_iterator(directory, ignored))
        fs::remove_all(entry.path(), ignored);
}

class PrivateRoot : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { makeDirectories(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        restoreEnvironment();
        resetSettings();
        removeEverythingIn(root);
    }
};

} // namespace

// Also after a run that listed the tests only (CTest's discovery) and ran none.
void removeRoot() {
    removeEverythingIn(root);
    std::error_code ignored;
    fs::remove(root, ignored);
}

namespace {} // namespace

std::filesystem::path home() {
    return root;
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

std::string output(const std::string& command) {
    std::string printed;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
            printed.append(buffer, read);
        ::pclose(pipe);
    }
    return printed;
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
    tavu::test::makeRoot();
    g_log_set_writer_func(failOnCritical, nullptr, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new tavu::test::PrivateRoot);
    const int status = RUN_ALL_TESTS();
    tavu::test::removeRoot();
    return status;
}
