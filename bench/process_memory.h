#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/types.h>

extern char** environ;

namespace tavu::bench {

// Starts a program (looked up in PATH) with this process's environment; -1 when it cannot.
inline pid_t spawn(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The resident set size of a process now, in kilobytes (0 when it is gone).
inline long rssKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

} // namespace tavu::bench
