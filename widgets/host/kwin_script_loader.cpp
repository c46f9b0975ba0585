/*
 * Runs a chain of asynchronous bus calls, isScriptLoaded, loadScript and start, each sent from the
 * reply to the one before. A path through load() ends either in done(), which hands out ready_
 * once, or in another attempt by the again_ timer. unload() stands apart from the chain and blocks
 * until its call is answered or fails.
 */
#include "kwin_script_loader.h"

#include "bus_call.h"
#include "package_paths.h"

#include <filesystem>
#include <string>

namespace tavu {

void KWinScriptLoader::load(int attempt) {
    const auto prefix = installPrefix();
    const auto script = prefix ? *prefix / "share/kwin/scripts" / kScript / "contents/code/main.js"
                               : std::filesystem::path();
    std::error_code error;
    if (!prefix || !std::filesystem::exists(script, error)) {
        // Posted, not called: load(0) runs inside the constructor, before the owner can hold the
        // finished loader.
        tasks_.post([this] { done(); });
        return;
    }
    // The replies may use this bare pointer because they are dropped with the loader, whose bus_
    // holds the reference.
    GDBusConnection* bus = bus_.get();
    callBus(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded",
            g_variant_new("(s)", kScript),
            tasks_.guard(BusReply([this, attempt, bus, script = script.string()](
                                      GVariant* loaded, const GError* problem) {
                // Attempts count from 0: with kAttempts at 20 the last is attempt 19, after 19
                // waits of 500 ms, about 9.5 seconds besides the calls themselves.
                if (!loaded) {
                    // No KWin at all, or not ready yet.
                    if (!g_error_matches(problem, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) &&
                        !g_error_matches(problem, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) &&
                        attempt + 1 < kAttempts)
                        again_.start(kAgain, [this, attempt] { load(attempt + 1); });
                    else
                        done();
                    return;
                }
                gboolean yes = FALSE;
                g_variant_get(loaded, "(b)", &yes);
                if (yes) {
                    done();
                    return;
                }
                callBus(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                        g_variant_new("(ss)", script.c_str(), kScript),
                        tasks_.guard(BusReply([this, bus](GVariant* id, const GError*) {
                            if (!id) {
                                g_warning("KWin did not take the widgets' script");
                                done();
                                return;
                            }
                            // Started: the script has run over the windows already there.
                            callBus(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                    "start", nullptr,
                                    tasks_.guard(
                                        BusReply([this](GVariant*, const GError*) { done(); })));
                        })));
            })));
}

void KWinScriptLoader::done() {
    // Emptying ready_ first makes a second done() do nothing, and the local keeps the function
    // alive while it runs.
    if (auto ready = std::exchange(ready_, nullptr))
        ready();
}

void KWinScriptLoader::unload() {
    // Cancelled first, so that no waiting attempt loads the script again after it was taken out.
    again_.cancel();
    const VariantPtr unloaded(g_dbus_connection_call_sync(
        bus_.get(), "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
        g_variant_new("(s)", kScript), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kUnloadWaitMs,
        nullptr, nullptr));
    if (!unloaded)
        g_warning("KWin did not take the widgets' script out");
}

} // namespace tavu
