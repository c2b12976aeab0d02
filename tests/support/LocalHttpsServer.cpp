#include "tests/support/LocalHttpsServer.h"

#include "tests/support/HttplibServing.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestData.h"

#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// TLS is on exactly when a certificate name is given; its .pem and .key are looked up through
// testCertFile.
LocalHttpsServer::LocalHttpsServer(const std::string& certificate) : m_tls(!certificate.empty())
{
    if (m_tls) {
        // SSLServer derives from Server, so either kind lives behind the same pointer.
        m_server = std::make_unique<httplib::SSLServer>(testCertFile(certificate + ".pem").c_str(),
                                                        testCertFile(certificate + ".key").c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
}

LocalHttpsServer::~LocalHttpsServer()
{
    // The thread exists only after start(); stop() must come first, or listen_after_bind never
    // returns and join blocks.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

bool LocalHttpsServer::start()
{
    // An SSLServer whose certificate pair failed to load reports invalid, and nothing is bound.
    if (!m_server->is_valid())
        return false;
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Both waits are needed: is_running makes a later stop() take effect, and the connect probe
    // proves the port answers. Each wait allows 5000 ms.
    return waitUntilServing(*m_server, 5000) && waitForLoopbackPort(m_port, 5000);
}

void LocalHttpsServer::serveOversizedReplies(size_t cap)
{
    // Compressed once and shared by the handler; 256 << 20 zero bytes, which a client that honours
    // the gzip header inflates to 256 MiB.
    auto bomb = std::make_shared<const std::string>(gzippedZeros(size_t(256) << 20));
    m_server->Get("/bomb", [bomb](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(*bomb, "application/octet-stream");
    });
    m_server->Get(R"(/plain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // The digits in the path give the body size, and set_content sends it with its
        // Content-Length; for example, /plain/1000 returns 1000 'x'.
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
    m_server->Get("/chunked", [cap](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [cap](size_t offset, httplib::DataSink& sink) {
                                             // Each call writes 64 KiB while the offset is below 4
                                             // x cap, then ends. With cap 100000, pieces start at
                                             // 0 through 393216, seven in all, 458752 bytes.
                                             const std::string piece(64 * 1024, 'y');
                                             if (offset < 4 * cap)
                                                 sink.write(piece.data(), piece.size());
                                             else
                                                 sink.done();
                                             return true;
                                         });
    });
}

std::string LocalHttpsServer::url(const std::string& path) const
{
    // The host is always localhost, whatever address was bound.
    return std::string(m_tls ? "https" : "http") + "://localhost:" + std::to_string(m_port) + path;
}

RawTcpServer::RawTcpServer(Behaviour behaviour) : m_behaviour(behaviour)
{
    // The zeroed address leaves port 0, so the kernel picks a free one.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // getsockname reads back the chosen port; if any step fails, m_port stays 0.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_listener, 16) == 0 &&
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
    // The thread starts only with a working pipe, which the destructor detects through joinable().
    if (::pipe(m_wakePipe) == 0)
        m_thread = std::thread([this] { run(); });
}

RawTcpServer::~RawTcpServer()
{
    if (m_thread.joinable()) {
        // One byte makes the pipe readable, which ends the poll loop in run() or serveHttp().
        const char stop = 's';
        (void)!::write(m_wakePipe[1], &stop, 1);
        m_thread.join();
    }
    // Descriptors still at -1 were never opened and are skipped.
    for (int fd : {m_listener, m_wakePipe[0], m_wakePipe[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void RawTcpServer::serveHttp()
{
    // Every connection at once (a client may keep one open while it opens another), each with
    // the bytes of its request so far.
    std::map<int, std::string> clients;
    for (;;) {
        // The poll set is rebuilt each turn as clients come and go: index 0 is the listener, 1 the
        // wake pipe, 2 onwards the clients in map order.
        std::vector<pollfd> fds = {{m_listener, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        for (const auto& client : clients)
            fds.push_back({client.first, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        // A wake byte ends the loop before any client is served that turn.
        if (fds[1].revents)
            break;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client >= 0)
                clients[client];
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const int fd = fds[i].fd;
            std::string& in = clients[fd];
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // 0 means the peer closed and below 0 an error; either way the connection is dropped
            // with its buffer.
            if (got <= 0) {
                ::close(fd);
                clients.erase(fd);
                continue;
            }
            in.append(buffer, static_cast<size_t>(got));
            // A request is whole once the headers end and Content-Length more bytes follow. The 15
            // skips "Content-Length:"; for example, "Content-Length: 12" after a 100-byte head
            // needs 116 bytes.
            const size_t headEnd = in.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            size_t length = 0;
            const size_t field = in.find("Content-Length:");
            if (field != std::string::npos && field < headEnd)
                length = std::stoul(in.substr(field + 15));
            if (in.size() < headEnd + 4 + length)
                continue;
            // A whole POST is counted and its connection closed without any reply.
            if (in.compare(0, 5, "POST ") == 0) {
                ++m_postsRead;
                ::close(fd);
                clients.erase(fd);
                continue;
            }
            // Only this request's bytes are removed, so any following request stays buffered; the
            // fixed reply keeps the connection open, and MSG_NOSIGNAL avoids SIGPIPE if the client
            // is gone.
            in.erase(0, headEnd + 4 + length);
            static const char reply[] =
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok";
            (void)!::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
        }
    }
    for (const auto& client : clients)
        ::close(client.first);
}

void RawTcpServer::run()
{
    if (m_behaviour == Behaviour::CloseAfterReadingPosts) {
        serveHttp();
        return;
    }
    // StaySilent keeps every accepted connection open until stop, so its clients wait for a reply
    // that never comes.
    std::vector<int> held;
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            break;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            if (m_behaviour == Behaviour::HangUpAfterFirstBytes) {
                char buffer[4096];
                pollfd in = {client, POLLIN, 0};
                // This waits up to 5000 ms for first bytes, inside the accept loop, so new clients
                // and the stop byte wait too.
                if (::poll(&in, 1, 5000) > 0)
                    (void)!::recv(client, buffer, sizeof buffer, 0);
                ::close(client);
            } else
                held.push_back(client);
        }
    }
    for (int fd : held)
        ::close(fd);
}
