#pragma once

#include "test_environment.h"

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

namespace tavu::test {

// Installs, in the test's own XDG directories, a desktop handler for "tavu" links and a desktop
// entry for the app, both appending what they are asked to open ("app" for a start without a
// link) to the file returned, one line each.
inline std::filesystem::path recordOpenedUrls() {
    namespace fs = std::filesystem;
    const fs::path opened = home() / "opened.txt";
    const fs::path script = home() / "record-url";
    writeFile(script, "#!/bin/sh\necho \"${1:-app}\" >> '" + opened.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    writeFile(applications / "tavu-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                  " %u\nMimeType=x-scheme-handler/tavu;\n");
    writeFile(applications / "app.tavu.TaVu.desktop",
              "[Desktop Entry]\nType=Application\nName=App\nExec=" + script.string() + "\n");
    writeFile(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/tavu=tavu-recorder.desktop\n");
    return opened;
}

} // namespace tavu::test
