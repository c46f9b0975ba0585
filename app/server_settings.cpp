/*
 * Carries a server address from the configuration files, typed text or the page into the stored
 * preferences, and from there to the page. Typed text goes through apply, which normalises it and
 * hands it to take; take stores it through update and queues the page's new start. The
 * configuration path calls update alone, so it runs no script in the page.
 */
#include "server_settings.h"

#include "file_io.h"
#include "page_scripts.h"
#include "server_configuration.h"
#include "workspace_dialogs.h"

#include <utility>

namespace tavu {
namespace {

constexpr char kServerRefused[] = "请填写工作室服务器的根地址：https://…（http:// "
                                  "仅可用于本机或内网），不含账号、路径或查询参数。";
constexpr char kServerLocked[] = "工作室服务器的地址由管理员设定，无法在此更改。";
constexpr std::size_t kLargestServerConfig = std::size_t{1} << 20;

} // namespace

void ServerSettings::applyBundled(const std::filesystem::path& systemConfig,
                                  const LocalContentHandler::RootProvider& contentRoot) {
    auto content = readSmallFile(systemConfig, kLargestServerConfig);
    if (!content) {
        // The package's file is a fallback for a failed read only: a system file that was read but
        // yields no change still keeps it from being consulted.
        if (const auto root = contentRoot())
            content = readSmallFile(*root / "server-config.json", kLargestServerConfig);
    }
    const auto change = bundledServerChange(content, preferences_);
    // With a locked address nothing is written, the record of the bundled address included.
    if (!change || !preferences_.writable(preference::serverUrl))
        return;
    if (change->previous)
        preferences_.set(preference::previousServerUrl, *change->previous);
    update(change->address);
    preferences_.set(preference::bundledServerUrl, change->address);
}

void ServerSettings::askWhenUnset() {
    if (preferences_.text(preference::serverUrl).empty())
        show();
}

void ServerSettings::show() {
    if (services_.presenting())
        return;
    auto* dialog = newServerSettingsDialog(
        services_.window(), preferences_.text(preference::serverUrl), [this](std::string entered) {
            // Runs once the dialog has closed, as a dialog button's action does.
            services_.tasks.post([this, entered = std::move(entered)] { save(entered); });
        });
    services_.dialogs.present(GTK_WINDOW(dialog));
}

void ServerSettings::update(const std::string& address) {
    // Compared before the new address is stored: afterwards the two would be equal and no session
    // would be withdrawn.
    if (updateWithdrawsSession(preferences_, address))
        store_.withdraw();
    preferences_.set(preference::serverUrl, address);
}

void ServerSettings::take(const std::string& address) {
    if (!preferences_.writable(preference::serverUrl)) {
        // The page goes on with the address it has, and the user is told why.
        const auto session = bridge_.storedSession();
        PageBridge::run(services_.webView(), serverRefusedScript(session.server, session.token));
        services_.message(kServerLocked);
        return;
    }
    update(address);
    startAnew(address);
}

void ServerSettings::startAnew(const std::string& address) {
    // A pending address means a task is already queued. If A and then B are taken before it runs,
    // B replaces A and the page gets one script, with B.
    const bool waiting = startingWith_.has_value();
    startingWith_ = address;
    if (waiting)
        return;
    services_.tasks.post(
        [this] {
            // Emptied before the script runs, so that an address taken from then on queues a task
            // of its own.
            const auto address = std::exchange(startingWith_, std::nullopt);
            PageBridge::run(services_.webView(), serverSavedScript(*address));
        },
        Turn::last);
}

void ServerSettings::refuse() {
    const auto session = bridge_.storedSession();
    PageBridge::run(services_.webView(), serverRefusedScript(session.server, session.token));
    services_.message(kServerRefused);
}

void ServerSettings::save(const std::string& entered) {
    if (const std::string problem = apply(entered); !problem.empty())
        services_.message(problem);
}

std::string ServerSettings::apply(const std::string& entered) {
    // Checked ahead of the text, so a locked address gives this reason even for malformed input,
    // and the caller gets it back instead of take showing a message.
    if (!preferences_.writable(preference::serverUrl))
        return kServerLocked;
    const auto address = enteredServerAddress(entered);
    if (!address)
        return serverAddressProblem(entered);
    take(*address);
    return "";
}

} // namespace tavu
