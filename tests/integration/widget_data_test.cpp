/*
 * Checks the WidgetData store against real files: where its directory lies, what a read makes of
 * bad content, how a publish replaces or deletes the schedule and the credential, and how the lock
 * orders processes. Tests mostly act through WidgetData and then look at the disk with readFile,
 * modeOf or a second read. The concurrency tests fork children that write or hold the lock while
 * the parent reads or publishes. XDG_DATA_HOME and the umask belong to the whole process, so a
 * test that changes them does so before the calls it means to affect.
 */
#include "test_environment.h"
#include "widget_data.h"

#include <atomic>
#include <csignal>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tavu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readFile;
using test::writeFile;

// EXPECT does not stop the caller: without a container the test is marked failed and goes on with
// an empty path.
fs::path containerPath() {
    const auto container = WidgetData::container();
    EXPECT_TRUE(container);
    return container.value_or(fs::path());
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky,
    // so a directory's 040700 compares equal to 0700.
    return info.st_mode & 07777;
}

const std::string kSnapshot = R"({"loggedIn":true,"date":"2026-12-15","count":2,"sessions":[]})";

// Publishes input the store accepts, so a test can vary the snapshot alone. Tests that follow it
// with a refusal or a sign-out rely on both files existing afterwards.
void publishValid(std::string_view snapshot = kSnapshot) {
    WidgetData::publish(snapshot, "tok-1", "https://203.0.113.7", true);
}

TEST(Container, LiesUnderXdgDataHomeAndIsPrivate) {
    const fs::path container = containerPath();
    EXPECT_EQ(container.parent_path(), test::home() / ".local/share");
    EXPECT_EQ(modeOf(container), 0700u);
}

TEST(Container, FallsBackToHomeAndIsAbsentWhenItCannotBeMade) {
    ::unsetenv("XDG_DATA_HOME");
    // With the variable unset, the path must come out the same as in the test above.
    EXPECT_EQ(containerPath().parent_path(), test::home() / ".local/share");

    ::setenv("XDG_DATA_HOME", "relative/dir", 1); // not absolute: ignored
    EXPECT_EQ(containerPath().parent_path(), test::home() / ".local/share");

    // No directory can be made beneath a regular file, whatever the user's rights, so this blocks
    // the container for root as well.
    const fs::path blocked = test::home() / "blocked";
    writeFile(blocked, "a file, not a directory");
    ::setenv("XDG_DATA_HOME", blocked.c_str(), 1);
    EXPECT_EQ(WidgetData::container(), std::nullopt);
}

TEST(Container, AbsentContainerReadsEmptyAndIgnoresWritesAndDeletes) {
    const fs::path blocked = test::home() / "blocked";
    writeFile(blocked, "");
    ::setenv("XDG_DATA_HOME", blocked.c_str(), 1);
    EXPECT_EQ(WidgetData::read("schedule.json"), json::object());
    WidgetData::write({{"a", 1}}, "schedule.json");
    publishValid();
    WidgetData::publish("", "", "", true);
    // The blocking file must still be empty: neither the write, the publish nor the sign-out may
    // put anything in its place.
    EXPECT_EQ(readFile(blocked), "");
}

TEST(Read, AnythingButAJsonObjectReadsAsEmpty) {
    const fs::path container = containerPath();
    // Two entries test limits rather than syntax. A million open brackets must not exhaust the
    // parser's stack, and 70 MiB of spaces before "{}" is valid JSON that must still read as empty
    // because of its size.
    const std::string contents[] = {
        "",
        "[1,2]",
        "42",
        "\"text\"",
        "null",
        "{\"a\":",
        "garbage \x01\xff",
        "{\"a\":\"\xc3\x28\"}",
        std::string(1 << 20, '['),
        std::string(70 * 1024 * 1024, ' ') + "{}",
    };
    for (const auto& content : contents) {
        writeFile(container / "schedule.json", content);
        // The message shows 20 bytes at most, since some of the contents are many megabytes long.
        EXPECT_EQ(WidgetData::read("schedule.json"), json::object()) << content.substr(0, 20);
    }
    EXPECT_EQ(WidgetData::read("missing.json"), json::object());
    fs::create_directory(container / "dir.json");
    EXPECT_EQ(WidgetData::read("dir.json"), json::object());
}

// Something other than a regular file in a file's place (a FIFO nobody writes to, a socket, a
// directory) reads as empty at once, and a publish still goes through: opening a FIFO for
// reading must not wait for a writer.
TEST(Read, FifoSocketOrDirectoryInPlaceOfAFileReadsAsEmpty) {
    const fs::path container = containerPath();
    ASSERT_EQ(::mkfifo((container / "credential.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((container / ".lock").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = container / "schedule.json";
    // Strictly less leaves room for the terminating zero, which is already there because the
    // address is zero-initialised and std::copy adds none.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is what creates the socket's entry in the directory; nobody needs to listen on it.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(container / "other.json");

    // The reads run on another thread so that this one can time them: a blocked open would
    // otherwise stop the test before it could report anything.
    auto reads = std::async(std::launch::async, [] {
        std::vector<json> read;
        for (const char* name : {"credential.json", "schedule.json", "other.json"})
            read.push_back(WidgetData::read(name));
        const WidgetData::Lock lock; // a FIFO in the lock's place holds nobody up either
        return read;
    });
    // A hang, not a speed check: the reads never wait for a writer.
    ASSERT_EQ(reads.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "a read waits on a non-regular file";
    for (const auto& object : reads.get())
        EXPECT_EQ(object, json::object());
    ::close(listener);
}

TEST(Write, StoresCompactPrivateFileMarkedForNoBackup) {
    // The nested braces make a JSON object, because each inner pair starts with a string; {1, 2}
    // starts with a number and becomes an array.
    WidgetData::write({{"b", {1, 2}}, {"a", "x/y"}}, "schedule.json");
    const fs::path file = containerPath() / "schedule.json";
    EXPECT_EQ(json::parse(readFile(file)), json({{"a", "x/y"}, {"b", {1, 2}}}));
    // Neither the keys nor the values hold a space or newline, so one found here could come only
    // from formatting.
    EXPECT_EQ(readFile(file).find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(modeOf(file), 0600u);
    char value[16] = {};
    const ssize_t length = ::getxattr(file.c_str(), "user.xdg.robots.backup", value, sizeof value);
    if (length < 0 && errno == ENOTSUP)
        GTEST_SKIP() << "the temporary file system has no user attributes";
    // The attribute value carries no terminating zero, so the string is built from the returned
    // length. A failure gives -1, which is clamped to 0 and compares as an empty string instead of
    // becoming a huge size.
    EXPECT_EQ(std::string(value, std::max<ssize_t>(length, 0)), "false");
    // Nothing but the two files is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(containerPath()), fs::directory_iterator()), 1);
}

TEST(Write, UnwritableObjectChangesNothing) {
    WidgetData::write({{"a", 1}}, "schedule.json");
    // A lone 0xff byte is not UTF-8, so the object cannot be serialised. The write must give up
    // before it touches the file already there.
    WidgetData::write({{"a", std::string("\xff")}}, "schedule.json");
    EXPECT_EQ(WidgetData::read("schedule.json"), json({{"a", 1}}));
}

TEST(Publish, WritesScheduleAndFullCredential) {
    // The token must be kept exactly, spaces included, while the server is normalised: the scheme
    // goes to lower case, and the default port 443 and the trailing slash are dropped.
    WidgetData::publish(kSnapshot, " tok 1 ", "HTTPS://203.0.113.7:443/", false);
    EXPECT_EQ(WidgetData::read("schedule.json"), json::parse(kSnapshot));
    const json credential = WidgetData::read("credential.json");
    EXPECT_EQ(credential.size(), 4u);
    EXPECT_EQ(credential["token"], " tok 1 ");
    EXPECT_EQ(credential["server"], "https://203.0.113.7");
    EXPECT_EQ(credential["masked"], false);
    EXPECT_TRUE(credential["masked"].is_boolean());
    // The pattern is a random (version 4) UUID in upper case: the third group starts with 4 and
    // the fourth with 8, 9, A or B.
    EXPECT_TRUE(
        std::regex_match(credential["generation"].get<std::string>(),
                         std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                    "[0-9A-F]{12}")));
    EXPECT_EQ(modeOf(containerPath() / "credential.json"), 0600u);
}

TEST(Publish, EmptySnapshotObjectIsStored) {
    // Plain HTTP is accepted here because the address is loopback; the refusals below include
    // plain HTTP to a public address.
    WidgetData::publish("{}", "t", "http://127.0.0.1:8080", true);
    EXPECT_EQ(WidgetData::read("schedule.json"), json::object());
    EXPECT_EQ(WidgetData::read("credential.json")["masked"], true);
}

TEST(Publish, EveryPublishHasANewGeneration) {
    publishValid();
    const json first = WidgetData::read("credential.json");
    publishValid();
    const json second = WidgetData::read("credential.json");
    // Both publishes have the same arguments, so the generation tells two publishes apart even
    // when nothing else changed.
    EXPECT_NE(first["generation"], second["generation"]);
}

TEST(Publish, UnusableInputLeavesBothFilesAsTheyWere) {
    publishValid();
    // The raw bytes are kept, not the parsed objects, so even a rewrite with equal data but a new
    // generation would show.
    const std::string schedule = readFile(containerPath() / "schedule.json");
    const std::string credential = readFile(containerPath() / "credential.json");
    // Each pair is a snapshot and a server, with one of the two unusable. In the padded entry the
    // JSON around the x's takes 10 bytes, 8 before and 2 after, so the whole is largestSnapshot +
    // 1 bytes, one too many.
    const std::pair<std::string, std::string> refusals[] = {
        {kSnapshot, "http://203.0.113.7"},           // plain HTTP to a public address
        {kSnapshot, ""},                             // no server
        {"[1,2]", "https://203.0.113.7"},            // not an object
        {"7", "https://203.0.113.7"},                //
        {"not json", "https://203.0.113.7"},         //
        {"{\"a\":\"\xff\"}", "https://203.0.113.7"}, // invalid UTF-8 in the snapshot
        {kSnapshot, "https://\xff.example"},         // invalid UTF-8 in the server
        // Longer than the widgets take from the server: a valid object of 500,000 bytes.
        {R"({"pad":")" + std::string(WidgetData::largestSnapshot + 1 - 10, 'x') + "\"}",
         "https://203.0.113.7"},
    };
    for (const auto& [snapshot, server] : refusals) {
        EXPECT_EQ(WidgetData::publish(snapshot, "tok-2", server, false),
                  WidgetData::Publication::Refused)
            << snapshot.substr(0, 40) << server;
        EXPECT_EQ(readFile(containerPath() / "schedule.json"), schedule) << snapshot << server;
        EXPECT_EQ(readFile(containerPath() / "credential.json"), credential) << snapshot << server;
    }
    // The snapshot and server are good here, so the invalid UTF-8 in the token alone must cause
    // the refusal.
    WidgetData::publish(kSnapshot, "tok-\xff", "https://203.0.113.7", false);
    EXPECT_EQ(readFile(containerPath() / "credential.json"), credential);
}

// The largest snapshot the widgets take is stored; a store the disk refuses is said to be so.
TEST(Publish, TellsWhetherTheStoreTookIt) {
    // The 10 bytes of JSON around the padding bring this to exactly largestSnapshot, the longest
    // text that must still be accepted.
    const std::string largest =
        R"({"pad":")" + std::string(WidgetData::largestSnapshot - 10, 'x') + "\"}";
    ASSERT_EQ(largest.size(), WidgetData::largestSnapshot);
    EXPECT_EQ(WidgetData::publish(largest, "tok-1", "https://203.0.113.7", true),
              WidgetData::Publication::Stored);
    EXPECT_EQ(readFile(containerPath() / "schedule.json"), largest);

    // A directory where the credential goes: no rename can replace it, for root neither.
    fs::remove(containerPath() / "credential.json");
    fs::create_directory(containerPath() / "credential.json");
    EXPECT_EQ(WidgetData::publish(kSnapshot, "tok-2", "https://203.0.113.7", true),
              WidgetData::Publication::NotStored);
    // With the obstacle gone the same call must succeed, so a failed store leaves nothing behind
    // that blocks the next one.
    fs::remove(containerPath() / "credential.json");
    EXPECT_EQ(WidgetData::publish(kSnapshot, "tok-2", "https://203.0.113.7", true),
              WidgetData::Publication::Stored);
}

TEST(Publish, EmptyTokenSignsOutWhateverTheOtherArguments) {
    publishValid();
    // The snapshot and the server would each be refused in a normal publish, so the empty token
    // has to be looked at before either of them is checked.
    WidgetData::publish("not json \xff", "", "http://203.0.113.7", false);
    EXPECT_FALSE(fs::exists(containerPath() / "schedule.json"));
    EXPECT_FALSE(fs::exists(containerPath() / "credential.json"));
    WidgetData::publish("{}", "", "", true); // nothing left to delete: silent
    EXPECT_EQ(WidgetData::read("credential.json"), json::object());
}

TEST(Session, IsOnePerProcessEvenUnderConcurrentFirstUse) {
    // The vector has its full size before the threads start, so each thread writes its own slot
    // through a stable reference and no lock is needed. The slots are compared after the joins.
    std::vector<HttpSession*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &WidgetData::session(); });
    for (auto& thread : threads)
        thread.join();
    for (auto* session : seen)
        EXPECT_EQ(session, seen.front());
}

// A reader must never see a partial file while another process replaces it over and over.
TEST(Write, ReaderNeverSeesAPartialFile) {
    const json small = {{"v", "small"}};
    // A cut-off copy of this long value would not parse and would read as an empty object, which
    // equals neither small nor large.
    const json large = {{"v", std::string(256 * 1024, 'x')}};
    // Written before the fork, so that even the first read finds a complete file.
    WidgetData::write(small, "schedule.json");
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Even rounds write the large object and odd ones the small, so each replacement changes
        // the file's length. The child leaves through _exit, which skips the exit handlers it
        // inherited from the test program.
        for (int i = 0; i < 300; ++i)
            WidgetData::write(i % 2 ? small : large, "schedule.json");
        ::_exit(0);
    }
    int reads = 0;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, so the loop reads for as long as the
    // writer works; the call that ends it also reaps the child and fills in status.
    while (::waitpid(writer, &status, WNOHANG) == 0) {
        const json seen = WidgetData::read("schedule.json");
        ASSERT_TRUE(seen == small || seen == large) << "partial or empty read";
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without one read during the writes the test would have shown nothing.
    EXPECT_GT(reads, 0);
}

// A process id that no process has any more: a child that has exited and been reaped.
pid_t deadProcessId() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The id stays free only until the system hands it out again, so use it soon.
    return child;
}

TEST(Write, RemovesTemporaryFilesOfItsOwnFileLeftByDeadWriters) {
    const fs::path container = containerPath();
    const std::string dead = std::to_string(deadProcessId());
    const std::string alive = std::to_string(::getppid()); // still running
    // The names follow the pattern dot, target file, process id, six characters. Each kept case
    // breaks one condition: a running process, another target, seven characters, an id that is no
    // number, or no leading dot.
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {".schedule.json." + dead + ".a1B2c3", true},
        {".schedule.json." + alive + ".a1B2c3", false},  // a writer at work
        {".credential.json." + dead + ".a1B2c3", false}, // another file's
        {".schedule.json." + dead + ".a1B2c3d", false},  // not a name we make
        {".schedule.json.notapid.a1B2c3", false},
        {"schedule.json." + dead + ".a1B2c3", false},
    };
    for (const auto& c : cases)
        writeFile(container / c.name, "{\"torn\":");
    // One write of schedule.json has to do the cleaning as well.
    WidgetData::write({{"a", 1}}, "schedule.json");
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(container / c.name), !c.removed) << c.name;
    EXPECT_EQ(WidgetData::read("schedule.json"), json({{"a", 1}}));
}

// Runs `hold` in a child process that holds the store's lock until it returns or dies.
pid_t holdLockInChild(int seconds) {
    // The child sends a byte once it has the lock and the parent blocks on the read until then, so
    // the lock is already held when this function returns.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Both ways out, _exit and a kill, skip the destructor, so the lock is let go by the end
        // of the process.
        const WidgetData::Lock lock;
        (void)!::write(ready[1], "x", 1);
        ::sleep(static_cast<unsigned>(seconds));
        ::_exit(0);
    }
    char byte;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return child;
}

TEST(Lock, PublishWaitsForAHolderAndGoesOnWhenItDies) {
    publishValid();
    const pid_t holder = holdLockInChild(60);
    std::atomic<bool> published = false;
    std::thread app([&] {
        publishValid(R"({"count":9})");
        published = true;
    });
    // This pause must stay shorter than the bounded wait of a publish, or the publish would go on
    // without the lock and the next check would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(published) << "published while another process held the lock";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The join returns once the publish does, which the holder's death makes possible.
    app.join();
    EXPECT_EQ(WidgetData::read("schedule.json"), json({{"count", 9}}));
}

TEST(Lock, PublishGoesOnAfterABoundedWaitForAHolderThatNeverLetsGo) {
    publishValid();
    const pid_t holder = holdLockInChild(60);
    publishValid(R"({"count":7})"); // returns after the bounded wait
    // The holder is still alive at this read, since it is killed afterwards.
    EXPECT_EQ(WidgetData::read("schedule.json"), json({{"count", 7}}));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

TEST(Lock, NestedHoldOnOneThreadDoesNotDeadlock) {
    publishValid();
    // A lock that did not recognise its own thread would make the publish below wait for a holder
    // that cannot let go until it returns.
    const WidgetData::Lock outer;
    WidgetData::publish("{}", "", "", true); // takes the lock again inside
    EXPECT_FALSE(fs::exists(containerPath() / "credential.json"));
}

TEST(Container, StaysPrivateAfterEveryWrite) {
    const fs::path container = containerPath();
    // The iterator also yields names that start with a dot, so a lock file or a leftover temporary
    // file must have mode 0600 too.
    const auto expectPrivate = [&](const char* step) {
        EXPECT_EQ(modeOf(container), 0700u) << step;
        for (const auto& entry : fs::directory_iterator(container))
            EXPECT_EQ(modeOf(entry.path()), 0600u) << step << ": " << entry.path().filename();
    };
    ::umask(0); // the most permissive creation mask a process could have
    // With a umask of 0 nothing is taken away from the modes asked for, so the private modes must
    // come from the store itself.
    publishValid();
    expectPrivate("publish");
    WidgetData::write({{"a", 1}}, "schedule.json");
    expectPrivate("write");
    WidgetData::publish("{}", "", "", true);
    expectPrivate("sign-out");
    publishValid();
    expectPrivate("publish again");
    ::umask(022);
}

} // namespace
} // namespace tavu
