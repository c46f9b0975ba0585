#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h> // environ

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

// A kilobyte figure of a process's /proc file: the line that starts with `field` (0 when the
// process is gone).
inline long procKilobytes(pid_t pid, const char* file, std::string_view field) {
    std::ifstream lines("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(field))
            return std::stol(line.substr(field.size()));
    return 0;
}

// The resident set size of a process now, in kilobytes.
inline long rssKilobytes(pid_t pid) {
    return procKilobytes(pid, "status", "VmRSS:");
}

// The proportional set size of a process now, in kilobytes: its shared pages counted in part,
// so the figures of a process tree add up to what it costs the machine.
inline long pssKilobytes(pid_t pid) {
    return procKilobytes(pid, "smaps_rollup", "Pss:");
}

// A process and all its descendants (an engine's web and network processes).
inline std::vector<pid_t> processTree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        const std::string content((std::istreambuf_iterator<char>(stat)), {});
        const auto close = content.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(content.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        children.emplace(parent, std::stoi(name));
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (auto [it, end] = children.equal_range(tree[i]); it != end; ++it)
            tree.push_back(it->second);
    return tree;
}

} // namespace tavu::bench
