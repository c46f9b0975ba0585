#pragma once

#include <fstream>
#include <string>

#include <sys/types.h>

namespace tavu::bench {

// The resident set size of a process now, in kilobytes (0 when it is gone).
inline long rssKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

} // namespace tavu::bench
