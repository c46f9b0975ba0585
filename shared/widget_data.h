#pragma once

#include "file_io.h"
#include "http_session.h"
#include "server_address.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tavu {

// The store shared by the app and the widgets: the server address rules and the two files
// of the shared container through which the app publishes a session and today's schedule.
struct WidgetData {
    WidgetData() = delete;

    static constexpr std::string_view credentialFile = "credential.json";
    static constexpr std::string_view scheduleFile = "schedule.json";
    static constexpr std::string_view lockFile = ".lock";

    // Keeps changes of the two files from interleaving, across processes and threads: held by
    // `publish` across its writes or deletions, and by the widgets from the generation check
    // of an answer to the write or sign-out it leads to. A holder that dies releases it. Waits
    // at most `wait` for another holder, then goes on without it; a nested hold on the same
    // thread costs nothing. Without a container there is nothing to lock.
    class Lock {
      public:
        explicit Lock(std::chrono::milliseconds wait = lockWait);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        std::optional<FileLock> file_;
    };
    static constexpr std::chrono::milliseconds lockWait{1000};

    // The address in its one canonical form (scheme://host[:port]), or nullopt when refused:
    // the rules of server_address.h.
    static std::optional<std::string> normalizedServer(std::string_view text) {
        return normalizedServerAddress(text);
    }

    // $XDG_DATA_HOME/<AppGroupIdentifier>/, created with mode 0700 when missing; nullopt when
    // it cannot be resolved or created.
    static std::optional<std::filesystem::path> container();

    // The JSON object in the named file; an empty object for anything else.
    static nlohmann::json read(std::string_view name);
    // The named file's text, when it can be read (and is not unreasonably large).
    static std::optional<std::string> readText(std::string_view name);

    // When the named file was last written; nullopt when it is missing.
    static std::optional<std::chrono::system_clock::time_point> modified(std::string_view name);

    // Stores `object` in the named file (compact, atomic, durable, 0600, kept out of backups).
    // Does nothing without a container or for an object that cannot be written; false then,
    // and when the disk refuses the file (full, read-only), which keeps its previous content.
    static bool write(const nlohmann::json& object, std::string_view name);
    // The same for `text`, taken as it is (the caller knows it to be a JSON object).
    static bool writeText(std::string_view text, std::string_view name);

    // The largest schedule snapshot, as text, that the widgets take: from the studio server
    // (a longer answer is refused) and from the app alike.
    static constexpr std::size_t largestSnapshot = 499'999;

    enum class Publication {
        Stored,    // the session and schedule, or their withdrawal, are in the store
        Refused,   // unusable input (server, token, snapshot or its size): nothing changed
        NotStored, // the store could not be written (no container, a full or read-only disk)
    };

    // An empty token signs out (deletes the schedule, then the credential). Otherwise, with a
    // server the rules accept and a snapshot that is a JSON object of at most
    // `largestSnapshot` bytes, writes the schedule, then a credential with a new generation;
    // anything unusable leaves both files as they were.
    static Publication publish(std::string_view snapshot, std::string_view token,
                               std::string_view server, bool masked);

    // A publish in two steps, for a caller that writes elsewhere than where it decides: what
    // the arguments ask of the store (nullopt when they are refused, as publish refuses them),
    // then that change made under the lock.
    struct SignOut {};
    struct SignIn {
        nlohmann::json schedule;
        nlohmann::json credential; // with its new generation
    };
    using Change = std::variant<SignOut, SignIn>;
    static std::optional<Change> change(std::string_view snapshot, std::string_view token,
                                        std::string_view server, bool masked);
    static Publication store(const Change& change);
    // Whether the store holds what `change` would leave in it: signed out, or the same token,
    // server and masked flag with the same schedule (as written). Call under the lock.
    static bool holds(const Change& change);

    // The process's one HTTP session (HttpSession::shared()).
    static HttpSession& session() { return HttpSession::shared(); }
};

} // namespace tavu
