// A real nginx serving a folder over HTTPS on an ephemeral loopback port, with a certificate
// made by make-test-certs.sh ("server" is signed by the test CA; "expired", "wronghost",
// "selfsigned" and "untrusted" are the bad ones). One private prefix folder per server, so
// tests can run side by side.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// One line of a server's access log.
struct NginxRequest
{
    std::string method;
    std::string uri;
    int status = 0;
    std::string range;      // the request's Range header; empty without one
    uint64_t bodyBytes = 0; // body bytes sent
    uint64_t bytes = 0;     // everything sent, headers included
};

// The CA file clients must trust to accept the test servers' good certificate.
std::string testCaFile();
// Path of a generated certificate or key: testCertFile("server.pem").
std::string testCertFile(const std::string& name);

class NginxServer
{
public:
    // Serves `root` (its files, read-only) over HTTPS with `certificate`.pem/.key. `extraConfig`
    // is placed inside the server block (locations, headers). Check running() afterwards.
    explicit NginxServer(const std::string& root, const std::string& certificate = "server",
                         const std::string& extraConfig = std::string());
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool running() const { return m_pid > 0; }
    int port() const { return m_port; }
    // "https://localhost:PORT" followed by `path` (which starts with '/').
    std::string url(const std::string& path = "/") const;
    // The server's error log, for failure messages.
    std::string errorLog() const;
    // The requests served so far, oldest first (waiting up to five seconds for `atLeast` of
    // them to be logged), and the log's text.
    std::vector<NginxRequest> accessLog(size_t atLeast = 0) const;
    std::string accessLogText() const;
    // Starts the access log over.
    void clearAccessLog() const;

private:
    bool start(const std::string& root, const std::string& certificate, const std::string& extraConfig);
    void stop();

    std::string m_prefix;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A loopback port that was free a moment ago (bound and released).
int freeLoopbackPort();
// True once something accepts connections on the loopback port, false after `timeoutMs`.
bool waitForLoopbackPort(int port, int timeoutMs);
