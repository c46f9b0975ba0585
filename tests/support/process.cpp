/*
 * Runs a child program through GSubprocess, optionally with its output in a file, and waits for
 * it, signals it or stops it. A failed start is only logged and leaves process_ null, which pid()
 * reports as -1 and wait() as no value. wait() polls until the child has ended; exitCode() and
 * stop() build on it.
 */
#include "process.h"

#include "eventually.h"

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavu::test {

Process::Process(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                 Options options) {
    const GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(
        output.empty() ? G_SUBPROCESS_FLAGS_NONE : G_SUBPROCESS_FLAGS_STDERR_MERGE));
    if (!output.empty()) {
        // Appending keeps what earlier processes wrote to the same file.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out >= 0)
            g_subprocess_launcher_take_stdout_fd(launcher.get(), out);
    }
    for (const auto& [name, value] : options.environment)
        g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
    // The launcher owns the descriptor it is given, so it gets a duplicate and the caller's stays
    // open.
    if (options.keep >= 0)
        g_subprocess_launcher_take_fd(launcher.get(), ::dup(options.keep), options.keep);
    // Never outlives the test program.
    g_subprocess_launcher_set_child_setup(
        launcher.get(), +[](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }, nullptr, nullptr);
    std::vector<const char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GErrorSlot error;
    process_.reset(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out()));
    if (!process_)
        g_warning("cannot start %s: %s", arguments.front().c_str(), error.message());
}

pid_t Process::pid() const {
    // GLib gives no identifier once the child has ended, so the result is -1 then too.
    const char* identifier = process_ ? g_subprocess_get_identifier(process_.get()) : nullptr;
    return identifier ? static_cast<pid_t>(std::atoi(identifier)) : -1;
}

void Process::signal(int number) const {
    if (running())
        g_subprocess_send_signal(process_.get(), number);
}

std::optional<int> Process::wait(std::chrono::milliseconds limit) const {
    if (!process_ || !eventually([this] { return !running(); }, limit))
        return std::nullopt;
    return g_subprocess_get_status(process_.get());
}

std::optional<int> Process::exitCode(std::chrono::milliseconds limit) const {
    const auto status = wait(limit);
    // Death by a signal gives no value, just as a timeout does.
    if (!status || !WIFEXITED(*status))
        return std::nullopt;
    return WEXITSTATUS(*status);
}

void Process::stop() {
    if (!running())
        return;
    signal(SIGTERM);
    // Tests whether a status arrived, not its value, so an exit with 0 counts as stopped. In the
    // worst case both waits run out, taking about twice kStopWait.
    if (!wait(kStopWait)) {
        signal(SIGKILL);
        wait(kStopWait);
    }
}

} // namespace tavu::test
