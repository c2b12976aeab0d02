// A plain HTTP server on an ephemeral loopback port serving fixed pages, for the notice view.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

class LoopbackPageServer
{
public:
    LoopbackPageServer();
    ~LoopbackPageServer();

    // Serves `html` at `path`, after `delayMs` (to observe the view while the page is loading).
    void page(const std::string& path, const std::string& html, int delayMs = 0);
    void start();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/"
    std::string root() const;

    // A loopback address nothing listens on.
    static std::string unreachableRoot();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};
