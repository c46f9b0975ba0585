#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

namespace tavu::test {

// A real HTTP server on 127.0.0.1 with a free port, serving until destroyed. Handlers that
// must hang can wait in `waitUntilReleased()`, which returns once they are released or the
// server is shutting down.
class LoopbackServer {
  public:
    httplib::Server server;

    // One request per connection, so parallel clients never wait for a pooled thread.
    LoopbackServer() { server.set_keep_alive_max_count(1); }
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        release();
        if (thread_.joinable()) {
            server.stop();
            thread_.join();
        }
    }
    // Lets every handler waiting in waitUntilReleased() go on, and those to come pass at once.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
    }
    // Makes handlers wait in waitUntilReleased() again, until the next release() or stop().
    void hold() {
        const std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    // Blocks until release() or stop() (or `limit`); for handlers that simulate a server that never
    // answers.
    void waitUntilReleased(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, limit, [this] { return stopping_; });
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
};

} // namespace tavu::test
