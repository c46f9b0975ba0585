// Produces the README's screenshots from the real programs: the demo studio server, the app
// signed in (through WebDriver) and both widgets drawn by `tavu-widgets --render`.
//   xvfb-run -a dbus-run-session -- build/default/bin/tavu-screenshots docs/screenshots
// scripts/screenshots runs it with a profile of its own.
#include "preferences.h"
#include "webdriver_session.h"
#include "widget_data.h"

#include <cstdio>
#include <fstream>

#include <glib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavu-screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    // The other programs are looked for beside this executable, whatever the working directory is.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();

    const int port = tavu::test::freePort();
    tavu::test::Process server(
        {(bin / "tavu-demo-server").string(), "--port", std::to_string(port)});
    // A fixed pause that gives the server process time to start before the app is launched.
    std::this_thread::sleep_for(300ms);
    tavu::SettingsPreferences().set("tavu.serverURL", "http://127.0.0.1:" + std::to_string(port));

    // Counts as failed until the app session has started and gone through its screenshot.
    int status = 1;
    {
        // The session lives only in this block, so it is gone before the widgets are drawn.
        tavu::test::WebDriverSession app(bin / "tavu");
        if (app.started()) {
            // requestSubmit fires the form's submit event, as a press on its button would;
            // submit() would bypass the page's handler.
            app.execute("const form = document.getElementById('sign-in');"
                        "form.username.value = 'demo'; form.password.value = 'tavu-demo'; "
                        "form.requestSubmit();");
            // Polls for the stored token at most 200 times, 50 ms apart, so for about 10 seconds.
            for (int i = 0;
                 i < 200 &&
                 !tavu::WidgetData::read(tavu::WidgetData::credentialFile).contains("token");
                 ++i)
                std::this_thread::sleep_for(50ms);
            std::this_thread::sleep_for(800ms);
            const std::string png = app.get("/screenshot").get<std::string>();
            // WebDriver returns the PNG as base64 text. The decoded bytes may contain zeros, so
            // the length comes from the decoder, and the buffer is GLib's to free.
            gsize length = 0;
            guchar* bytes = g_base64_decode(png.c_str(), &length);
            std::ofstream(out / "app.png", std::ios::binary)
                .write(reinterpret_cast<char*>(bytes), length);
            g_free(bytes);
            status = 0;
        }
    }
    for (const char* kind : {"TaVuCount", "TaVuSchedule"}) {
        const std::string command = (bin / "tavu-widgets").string() + " --render " + kind +
                                    " --scale 2 --out '" +
                                    (out / (std::string(kind) + ".png")).string() + "'";
        status |= std::system(command.c_str());
    }
    // Stopped only now, so the server is still running while the widgets are drawn.
    server.stop();
    std::printf("screenshots written to %s\n", out.c_str());
    return status;
}
