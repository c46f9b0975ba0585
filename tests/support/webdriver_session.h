/*
 * Starts a WebKitWebDriver process on a free port, asks it for a browser session and sends each
 * command as an HTTP request below that session's path. Construction waits for the driver to
 * answer before it asks for the session, and started() tells whether one was given. Destruction
 * deletes the session while the driver still runs.
 */
#pragma once

// Drives the real `tavu` program through WebDriver (WebKitWebDriver), for end-to-end tests.
#include "process.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

namespace tavu::test {

using nlohmann::json;

// The address is zeroed, so the port asked for is 0 and the kernel picks an unused one. The socket
// is closed again so that the driver can bind the same number.
inline int freePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    // The port is in network byte order: 8080 (0x1F90) would read as 36895 (0x901F) on a
    // little-endian machine.
    return ntohs(address.sin_port);
}

// One WebDriver session on `binary --automation`.
class WebDriverSession {
  public:
    // With `output`, the driver's and the app's output go to that file.
    explicit WebDriverSession(const std::filesystem::path& binary,
                              const std::filesystem::path& output = {})
        : port_(freePort()), client_("127.0.0.1", port_) {
        driver_ = Process({"WebKitWebDriver", "--port=" + std::to_string(port_)}, output);
        client_.set_connection_timeout(2, 0);
        client_.set_read_timeout(60, 0);
        // At most 100 tries with 50 ms between them, about five seconds of pauses. Connections are
        // refused until the driver listens.
        for (int i = 0; i < 100 && !ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const json capabilities = {
            {"capabilities",
             {{"alwaysMatch",
               {{"webkitgtk:browserOptions",
                 {{"binary", binary.string()}, {"args", {"--automation"}}}}}}}}};
        // A machine under load can start the browser too slowly for the driver: try again.
        for (int attempt = 0; attempt < 3 && base_.empty(); ++attempt) {
            if (const auto created =
                    client_.Post("/session", capabilities.dump(), "application/json")) {
                // An error answer, or one that is not JSON, has no session id and leaves base_
                // empty, which is what makes the loop try again.
                const json answer = json::parse(created->body, nullptr, false);
                if (answer.contains("value") && answer["value"].contains("sessionId"))
                    base_ = "/session/" + answer["value"]["sessionId"].get<std::string>();
            }
        }
    }
    ~WebDriverSession() {
        if (!base_.empty())
            client_.Delete(base_);
    }

    // To be checked before any command: with an empty base_ a command would go to the driver's
    // root path.
    bool started() const { return !base_.empty(); }
    // The driver's process, whose child the program is.
    pid_t driverPid() const { return driver_.pid(); }
    // Null when no reply came. WebDriver puts its errors under "value" too, so a failed command
    // returns an object with an "error" member.
    json get(const std::string& command) {
        const auto answer = client_.Get(base_ + command);
        return answer ? json::parse(answer->body, nullptr, false)["value"] : json();
    }
    json post(const std::string& command, const json& body = json::object()) {
        const auto answer = client_.Post(base_ + command, body.dump(), "application/json");
        return answer ? json::parse(answer->body, nullptr, false)["value"] : json();
    }
    // The script is run as a function body, so it needs a `return` to give a value; the protocol
    // requires "args" even when empty.
    json execute(const std::string& script) {
        const json request = {{"script", script}, {"args", json::array()}};
        const auto answer =
            client_.Post(base_ + "/execute/sync", request.dump(), "application/json");
        return answer ? json::parse(answer->body, nullptr, false)["value"] : json();
    }

  private:
    bool ready() {
        const auto status = client_.Get("/status");
        return status && status->status == 200;
    }

    // Members are initialised in this order, and the client is built with the port.
    int port_;
    httplib::Client client_;
    Process driver_; // ended after the session
    std::string base_;
};

} // namespace tavu::test
