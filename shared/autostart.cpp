/*
 * Switches a program's start at login on and off by writing or removing a desktop entry in the
 * user's autostart directory. Nothing is cached: the state is read back from the entries, and one
 * parser judges the user's file and the system's alike. Switching off depends on whether the
 * system entry would start the program, which decides between removing the user's file and writing
 * a hidden one over it.
 */
#include "autostart.h"

#include "file_io.h"
#include "package_paths.h"
#include "unique_handle.h"

#include <optional>

#include <glib.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestEntry = 64 * std::size_t{1024};

fs::path userEntry() {
    return fs::path(g_get_user_config_dir()) / "autostart" / Autostart::entryName;
}

std::optional<std::string> systemEntryText() {
    // The list from GLib ends with a null pointer. The first directory with a readable entry wins
    // even when that entry is disabled; a missing or too large file just moves the search on.
    for (const char* const* directory = g_get_system_config_dirs(); *directory; ++directory)
        if (auto text = readSmallFile(fs::path(*directory) / "autostart" / Autostart::entryName,
                                      kLargestEntry))
            return text;
    return std::nullopt;
}

// `program` as one argument of an Exec line: quoted, with the characters that need it escaped.
std::string execArgument(const std::string& program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

bool Autostart::entryStarts(std::string_view text) {
    const UniquePtr<GKeyFile, g_key_file_free> file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
        return false;
    constexpr const char* group = "Desktop Entry";
    const auto flag = [&](const char* key, bool fallback) {
        // A missing key takes the fallback, but a present value that GLib cannot parse reads as
        // false: Hidden=yes leaves the entry starting, while X-GNOME-Autostart-enabled=yes stops
        // it.
        return g_key_file_has_key(file.get(), group, key, nullptr)
                   ? g_key_file_get_boolean(file.get(), group, key, nullptr) != FALSE
                   : fallback;
    };
    return g_key_file_has_group(file.get(), group) && !flag("Hidden", false) &&
           flag("X-GNOME-Autostart-enabled", true);
}

std::string Autostart::entryText(const fs::path& program, bool hidden) {
    // The desktop entry's own escapes: a backslash in a value is written twice.
    std::string exec;
    // The path /opt/a$b comes out of execArgument() as "/opt/a\$b" and is stored as "/opt/a\\$b";
    // a reader undoes the two layers in the opposite order.
    for (const char c : execArgument(program.string())) {
        if (c == '\\')
            exec += '\\';
        exec += c;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=朗序小组件\n"
           "Comment=在桌面上显示今日来访与今日排班\n"
           "Exec=" +
           exec +
           "\n"
           "Icon=app.tavu.TaVu\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n" +
           (hidden ? "Hidden=true\n" : "");
}

bool Autostart::enabled() {
    if (const auto text = readSmallFile(userEntry(), kLargestEntry))
        return entryStarts(*text);
    const auto system = systemEntryText();
    return system && entryStarts(*system);
}

bool Autostart::setEnabled(bool on, const fs::path& program) {
    const fs::path entry = userEntry();
    const auto system = systemEntryText();
    const bool systemStarts = system && entryStarts(*system);
    // With no system entry that starts, dropping the user's file is enough. An already missing
    // file sets no error, so switching off twice succeeds.
    if (!on && !systemStarts) {
        std::error_code error;
        fs::remove(entry, error);
        return !error;
    }
    return makeDirectories(entry.parent_path(), 0700) &&
           writeFileAtomically(entry, entryText(program, !on), {.mode = 0644});
}

bool Autostart::setWidgetsEnabled(bool on) {
    const auto program = packageProgram("tavu-widgets");
    if (program && setEnabled(on, *program))
        return true;
    g_warning("cannot change the widgets' start at login");
    return false;
}

} // namespace tavu
