// An HTTPS server of our own on an ephemeral loopback port (cpp-httplib), for replies a file
// server does not give: redirects, odd statuses, echoed headers and forms, slow bodies.
// Handlers run on the server's threads; add them before calling start().
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class LocalHttpsServer
{
public:
    // `certificate` names a pair made by make-test-certs.sh ("server" is the trusted one).
    // Empty: plain HTTP, for the cases where a server must not speak TLS.
    explicit LocalHttpsServer(const std::string& certificate = "server");
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    httplib::Server& server() { return *m_server; }
    // Replies larger than a reader's cap of `cap` bytes: "/bomb" (some 250 KB of gzip inflating
    // to 256 MiB), "/plain/<n>" (n bytes with their length) and "/chunked" (4 x cap, no length).
    void serveOversizedReplies(size_t cap);
    // Binds and starts serving; false when no port could be bound.
    bool start();
    int port() const { return m_port; }
    // "https://localhost:PORT" (or "http://...") followed by `path`.
    std::string url(const std::string& path = "/") const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = true;
};

// A TCP listener on loopback that misbehaves on purpose: it either hangs up on every client once
// its first bytes (a request, a TLS hello) arrive, or accepts and then stays silent until
// destroyed, or speaks plain HTTP/1.1 with kept-alive connections, answering every GET with
// "ok" and closing the connection on every POST once it has read it whole (a service that went
// down after taking the request), counting those POSTs.
class RawTcpServer
{
public:
    enum class Behaviour
    {
        HangUpAfterFirstBytes,
        StaySilent,
        CloseAfterReadingPosts,
    };
    explicit RawTcpServer(Behaviour behaviour);
    ~RawTcpServer();
    RawTcpServer(const RawTcpServer&) = delete;
    RawTcpServer& operator=(const RawTcpServer&) = delete;

    int port() const { return m_port; }
    // POSTs read whole (CloseAfterReadingPosts).
    int postsRead() const { return m_postsRead; }

private:
    void run();
    void serveHttp();

    Behaviour m_behaviour;
    int m_listener = -1;
    int m_wakePipe[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_postsRead{0};
};
