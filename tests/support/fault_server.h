#pragma once

#include "unique_handle.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace tavu::test {

// A misbehaving server on 127.0.0.1, below HTTP: each accepted connection is handed to
// `behaviour` as a raw socket (or, with TLS, after a handshake with a self-signed certificate
// made at start). Behaviours that stall poll stopping() and return once the server stops.
class FaultServer {
  public:
    class Connection;
    using Behaviour = std::function<void(Connection&)>;

    explicit FaultServer(Behaviour behaviour, bool tls = false);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return port_; }
    bool stopping() const { return stopping_; }

  private:
    void serve();

    Behaviour behaviour_;
    UniqueFd listener_;
    UniquePtr<SSL_CTX, SSL_CTX_free> tls_;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    std::vector<std::thread> connections_;
};

class FaultServer::Connection {
  public:
    Connection(UniqueFd socket, SSL_CTX* tls, const FaultServer& server);
    // Whether the TLS handshake succeeded (always true without TLS).
    bool open() const { return open_; }
    // Reads the request head (up to the blank line); false when the client went away.
    bool readRequest();
    // Writes all of `bytes`; false when the client went away.
    bool send(std::string_view bytes);
    // Sleeps up to `milliseconds`, less when the server stops; false when it stopped.
    bool pause(int milliseconds) const;
    // Ends the connection with a TCP reset instead of an orderly close.
    void reset();

  private:
    UniqueFd socket_;
    UniquePtr<SSL, SSL_free> ssl_;
    const FaultServer& server_;
    bool open_ = true;
};

} // namespace tavu::test
