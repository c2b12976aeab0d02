#include "tests/launcher/window/LoopbackPageServer.h"

#include "tests/support/HttplibServing.h"

#include <httplib.h>

#include <QTcpServer>

#include <chrono>

LoopbackPageServer::LoopbackPageServer() : m_server(std::make_unique<httplib::Server>()) {}

LoopbackPageServer::~LoopbackPageServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackPageServer::page(const std::string& path, const std::string& html, int delayMs)
{
    m_server->Get(path, [html, delayMs](const httplib::Request&, httplib::Response& response) {
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        response.set_content(html, "text/html; charset=utf-8");
    });
}

void LoopbackPageServer::start()
{
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The socket already listens after binding; early connections wait in its backlog. A stop
    // before the accept loop runs would be lost, though.
    waitUntilServing(*m_server, 5000);
}

std::string LoopbackPageServer::root() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

std::string LoopbackPageServer::unreachableRoot()
{
    // Take a free port and give it back: nothing listens there for the rest of the test.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}
