/*
 * Listens on a free loopback port and hands each accepted connection, on a thread of its own, to
 * the behaviour given at construction. The constructor makes the listener ready before it starts
 * serve(), which wraps each new socket in a Connection; with TLS the handshake is done there,
 * before the behaviour sees it. All threads share stopping_: the destructor sets it, and the
 * accept loop and pause() look at it between short waits, so destruction can join every thread.
 */
#include "fault_server.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>

namespace tavu::test {
namespace {

// A fresh key and a self-signed certificate for 127.0.0.1, valid for a day.
UniquePtr<SSL_CTX, SSL_CTX_free> selfSignedContext() {
    UniquePtr<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_server_method()));
    UniquePtr<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    UniquePtr<X509, X509_free> certificate(X509_new());
    if (!context || !key || !certificate)
        throw std::runtime_error("cannot make a TLS context");
    // The version field counts from zero, so 2 means X.509 version 3.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Starts a minute in the past, so the certificate is already valid when a client checks it at
    // once.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject and the signing key is the certificate's own, which makes it
    // self-signed. Signing comes last because the signature covers the fields set above.
    X509_set_issuer_name(certificate.get(), name);
    // X509_sign returns the signature's length, hence the test for zero. The context takes its own
    // references to the certificate and key, so the local owners can release theirs.
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()) ||
        SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
        throw std::runtime_error("cannot make a self-signed certificate");
    return context;
}

} // namespace

FaultServer::FaultServer(Behaviour behaviour, bool tls)
    : behaviour_(std::move(behaviour)),
      listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (tls)
        tls_ = selfSignedContext();
    // The port stays 0, so the kernel picks a free one and getsockname writes it back into
    // `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_.get(), 16) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last: serve() reads listener_ and tls_, and a throw above leaves no running thread
    // behind.
    thread_ = std::thread([this] { serve(); });
}

FaultServer::~FaultServer() {
    stopping_ = true;
    // The accept thread is joined first, because it appends to connections_; after that the vector
    // can be walked without a lock.
    thread_.join();
    for (auto& connection : connections_)
        connection.join();
}

void FaultServer::serve() {
    while (!stopping_) {
        pollfd ready{listener_.get(), POLLIN, 0};
        // The 20 ms limit bounds how long an idle listener delays noticing stopping_.
        if (::poll(&ready, 1, 20) <= 0)
            continue;
        UniqueFd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!socket)
            continue;
        // `mutable` lets the lambda move its captured socket into the Connection. Finished threads
        // stay in the vector until the destructor joins them.
        connections_.emplace_back([this, socket = std::move(socket)]() mutable {
            Connection connection(std::move(socket), tls_.get(), *this);
            if (connection.open())
                behaviour_(connection);
        });
    }
}

FaultServer::Connection::Connection(UniqueFd socket, SSL_CTX* tls, const FaultServer& server)
    : socket_(std::move(socket)), server_(server) {
    if (!tls)
        return;
    ssl_.reset(SSL_new(tls));
    SSL_set_fd(ssl_.get(), socket_.get());
    open_ = SSL_accept(ssl_.get()) == 1;
}

bool FaultServer::Connection::readRequest() {
    std::string head;
    char buffer[4096];
    // The whole head is searched each time, since the blank line may be split between two reads,
    // such as "\r\n\r" and then "\n". Bytes read past it are dropped.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd ready{socket_.get(), POLLIN, 0};
        if (server_.stopping())
            return false;
        // Polling is for plain sockets only: with TLS, decrypted bytes may already wait inside the
        // SSL object while the socket itself shows nothing to read.
        if (!ssl_ && ::poll(&ready, 1, 20) == 0)
            continue;
        const int got = ssl_ ? SSL_read(ssl_.get(), buffer, sizeof buffer)
                             : static_cast<int>(::recv(socket_.get(), buffer, sizeof buffer, 0));
        if (got <= 0)
            return false;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

bool FaultServer::Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // Either call may take only part of the bytes, so the loop sends the rest. On a plain
        // socket MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that
        // would end the test program.
        const int sent =
            ssl_
                ? SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()))
                : static_cast<int>(::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool FaultServer::Connection::pause(int milliseconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        if (server_.stopping())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !server_.stopping();
}

void FaultServer::Connection::reset() {
    // Lingering for zero seconds makes close discard unsent data and send RST. It takes effect at
    // close, so it must be set before the socket is released.
    const linger abort{1, 0};
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    socket_.reset();
}

} // namespace tavu::test
