// Shared by the stress programs: a private container, a round count from the command line
// and one-byte signals between processes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tavu::stress {

// Points XDG_DATA_HOME at a new private directory, so the store's container lies in it.
inline std::filesystem::path usePrivateDataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavu-stress-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    return pattern;
}

// "--rounds N" or the default.
inline int roundsFrom(int argc, char** argv, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds")
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

inline void notify(int fd) {
    if (::write(fd, "x", 1) != 1)
        std::_Exit(3);
}

inline void await(int fd) {
    char byte;
    if (::read(fd, &byte, 1) != 1)
        std::_Exit(0); // the other side is gone: stop quietly
}

} // namespace tavu::stress
