/*
 * Keeps a schedule and a credential as two JSON files in one directory under the user's data home.
 * A publish runs through change(), which checks the input and builds a SignIn or SignOut without
 * touching the disk, then store(), which applies it under a Lock. holds() compares such a change
 * with what the files contain. Reading never creates the directory; writing does.
 */
#include "widget_data.h"

#include "file_io.h"
#include "json_object.h"
#include "text.h"

#include <cstdlib>
#include <vector>

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;

// Larger files are not read (a snapshot is far smaller; this keeps a corrupt file harmless).
constexpr std::size_t kLargestReadableFile = std::size_t{64} << 20;

// A relative or empty value counts as unset, so the result never depends on the working directory.
std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> dataHome() {
    if (auto configured = absoluteFromEnvironment("XDG_DATA_HOME"))
        return configured;
    if (auto home = absoluteFromEnvironment("HOME"))
        return *home / ".local/share";
    // getpwuid_r puts the strings that `entry` points at into this buffer, so it must live until
    // the path below is built. A zero return with `found` null means the user has no entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return std::nullopt;
    return fs::path(found->pw_dir) / ".local/share";
}

// The container's location; only created when `create` is set.
std::optional<fs::path> locateContainer(bool create) {
    // Without `create` the path is returned whether or not the directory exists; nullopt then only
    // tells that no data home was found.
    auto base = dataHome();
    if (!base)
        return std::nullopt;
    fs::path directory = *base / TAVU_APP_GROUP_IDENTIFIER;
    if (create && !makeDirectories(directory, 0700))
        return std::nullopt;
    return directory;
}

void remove(const fs::path& directory, std::string_view name) {
    std::error_code ignored;
    fs::remove(directory / name, ignored);
}

// How many Locks the current thread holds; only the outermost takes the file lock.
thread_local int locksHeldByThread = 0;

} // namespace

WidgetData::Lock::Lock(std::chrono::milliseconds wait) {
    // A flock belongs to one opening of the file, so a second FileLock in this thread would wait
    // for the first until its time ran out. The count rises even when the file lock is not
    // obtained, so nested Locks do not try again.
    if (locksHeldByThread++ > 0)
        return;
    if (const auto directory = locateContainer(false)) {
        file_.emplace(*directory / lockFile, wait);
        if (!file_->held())
            g_warning("the store's lock %s was not obtained within %lld ms: going on without it",
                      (*directory / lockFile).c_str(), static_cast<long long>(wait.count()));
    }
}

// file_ is destroyed after this body, which frees the file lock. The count is per thread, so a
// Lock must end on the thread that made it.
WidgetData::Lock::~Lock() {
    --locksHeldByThread;
}

std::optional<fs::path> WidgetData::container() {
    return locateContainer(true);
}

std::optional<std::string> WidgetData::readText(std::string_view name) {
    const auto directory = locateContainer(false);
    return directory ? readSmallFile(*directory / name, kLargestReadableFile) : std::nullopt;
}

// A missing, oversized or unparsable file reads as an empty object, so callers can look up members
// without a check first.
nlohmann::json WidgetData::read(std::string_view name) {
    const auto text = readText(name);
    auto object = text ? parseJsonObject(*text) : std::nullopt;
    return object ? std::move(*object) : nlohmann::json::object();
}

std::optional<std::chrono::system_clock::time_point> WidgetData::modified(std::string_view name) {
    const auto directory = locateContainer(false);
    struct stat status {};
    if (!directory || ::stat((*directory / name).c_str(), &status) != 0)
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(status.st_mtim.tv_sec) +
                                                 std::chrono::nanoseconds(status.st_mtim.tv_nsec));
}

bool WidgetData::write(const nlohmann::json& object, std::string_view name) {
    const auto text = compactJson(object);
    return text && writeText(*text, name);
}

bool WidgetData::writeText(std::string_view text, std::string_view name) {
    const auto directory = container();
    if (!directory)
        return false;
    const fs::path file = *directory / name;
    if (!writeFileAtomically(file, text, {.mode = 0600, .excludeFromBackup = true})) {
        g_warning("%s could not be written; it keeps its previous content", file.c_str());
        excludeFromBackup(file); // the old file, if any, is still marked
        return false;
    }
    return true;
}

// Refused means the input was unusable and no file was touched; NotStored means it was accepted
// but could not be written in full.
WidgetData::Publication WidgetData::publish(std::string_view snapshot, std::string_view token,
                                            std::string_view server, bool masked) {
    const auto asked = change(snapshot, token, server, masked);
    return asked ? store(*asked) : Publication::Refused;
}

std::optional<WidgetData::Change> WidgetData::change(std::string_view snapshot,
                                                     std::string_view token,
                                                     std::string_view server, bool masked) {
    if (token.empty())
        return SignOut{};
    if (snapshot.size() > largestSnapshot) {
        g_debug("a publish of a %zu-byte snapshot is refused, as the widgets refuse such an answer",
                snapshot.size());
        return std::nullopt;
    }
    const auto normalized = normalizedServer(server);
    auto object = parseJsonObject(snapshot);
    // The token is checked here because the strict JSON writer would later fail on bad UTF-8; for
    // the snapshot, parsing does that check.
    if (!normalized || !isValidUtf8(token) || !object) {
        g_debug("a publish with an unusable server, token or snapshot is refused");
        return std::nullopt;
    }
    return SignIn{.schedule = std::move(*object),
                  .credential = {{"token", token},
                                 {"server", *normalized},
                                 {"masked", masked},
                                 {"generation", newUuidText()}}};
}

bool WidgetData::holds(const Change& change) {
    const auto directory = locateContainer(false);
    if (!directory)
        return false;
    std::error_code ignored;
    const auto* session = std::get_if<SignIn>(&change);
    if (!session)
        return !fs::exists(*directory / credentialFile, ignored) &&
               !fs::exists(*directory / scheduleFile, ignored);
    // generation is left out, as change() makes a new one each time and equal sign-ins would look
    // different. at() throws when a SignIn lacks one of these fields; change() fills all three.
    const nlohmann::json stored = read(credentialFile);
    for (const char* field : {"token", "server", "masked"}) {
        const auto kept = stored.find(field);
        if (kept == stored.end() || *kept != session->credential.at(field))
            return false;
    }
    // write() stores this same compact form with sorted keys, so bytes can be compared: `{"b":1,
    // "a":2}` becomes the 13 bytes `{"a":2,"b":1}`. A longer file passes the size limit, reads as
    // nullopt and compares unequal.
    const auto schedule = compactJson(session->schedule);
    return schedule && readSmallFile(*directory / scheduleFile, schedule->size()) == *schedule;
}

WidgetData::Publication WidgetData::store(const Change& change) {
    if (std::holds_alternative<SignOut>(change)) {
        const Lock lock;
        if (const auto directory = locateContainer(false)) {
            remove(*directory, scheduleFile);
            remove(*directory, credentialFile);
        }
        return Publication::Stored;
    }
    // The container must exist before it can be locked.
    if (!container())
        return Publication::NotStored;
    const Lock lock;
    const auto& session = std::get<SignIn>(change);
    // Each file is replaced whole but on its own; the Lock, when obtained, keeps another publisher
    // from mixing its pair with this one. The second write runs even if the first failed.
    const bool schedule = write(session.schedule, scheduleFile);
    const bool credential = write(session.credential, credentialFile);
    return schedule && credential ? Publication::Stored : Publication::NotStored;
}

} // namespace tavu
