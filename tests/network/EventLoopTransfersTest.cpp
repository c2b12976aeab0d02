// The event-loop transfers driven by a loop of the test's own (poll and one timer, as a host's
// loop would), against the local HTTPS servers: whom they trust, and the typed errors they end
// with, kept apart from the HTTP status.
#include "network/EventLoopTransfers.h"
#include "network/TrustPolicy.h"
#include "tests/support/LocalHttpsServer.h"
#include "tests/support/NginxServer.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The host's side: the sockets the transfers ask to watch and the one timer.
class PollLoop : public network::LoopHooks
{
public:
    void watchSocket(network::Socket socket, bool read, bool write) override
    {
        if (!read && !write)
            m_sockets.erase(socket);
        else
            m_sockets[socket] = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    }
    void setTimer(long ms) override
    {
        if (ms < 0)
            m_due.reset();
        else
            m_due = Clock::now() + std::chrono::milliseconds(ms);
    }

    // Runs the loop until `done` says so; false when `limit` passed first.
    template <typename Done>
    bool runUntil(network::EventLoopTransfers& transfers, Done done, std::chrono::milliseconds limit)
    {
        const Clock::time_point end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end)
                return false;
            std::vector<pollfd> watched;
            for (const auto& [socket, events] : m_sockets)
                watched.push_back({static_cast<int>(socket), events, 0});
            auto wait = 50ms;
            if (m_due)
                wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*m_due - Clock::now()), 0ms,
                                  50ms);
            poll(watched.data(), watched.size(), static_cast<int>(wait.count()));
            for (const pollfd& ready : watched) {
                if (ready.revents != 0 && m_sockets.count(ready.fd))
                    transfers.socketReady(ready.fd, ready.revents & (POLLIN | POLLHUP | POLLERR),
                                          ready.revents & POLLOUT);
            }
            if (m_due && Clock::now() >= *m_due) {
                m_due.reset();
                transfers.timeout();
            }
        }
        return true;
    }

private:
    std::map<network::Socket, short> m_sockets;
    std::optional<Clock::time_point> m_due;
};

struct Outcome
{
    network::LoopReply reply;
    std::chrono::milliseconds took{0};
    int completions = 0;
};

Outcome run(const network::LoopRequest& request, std::shared_ptr<const network::TrustPolicy> trust)
{
    PollLoop loop;
    network::EventLoopTransfers transfers(loop);
    transfers.setTrust(std::move(trust));
    Outcome outcome;
    const Clock::time_point start = Clock::now();
    transfers.start(request, [&](network::LoopReply& reply) {
        outcome.reply = reply;
        ++outcome.completions;
    });
    EXPECT_TRUE(loop.runUntil(
        transfers, [&] { return outcome.completions > 0; }, 10s))
        << request.url;
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // Nothing more arrives for a finished transfer.
    loop.runUntil(
        transfers, [] { return false; }, 50ms);
    EXPECT_EQ(outcome.completions, 1) << request.url;
    return outcome;
}

network::LoopRequest get(const std::string& url)
{
    network::LoopRequest request;
    request.url = url;
    return request;
}

} // namespace

TEST(EventLoopTransfers, TrustTheSystemsAndTheDeploymentsAuthoritiesOnly)
{
    LocalHttpsServer server;
    server.server().Get(
        "/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    ASSERT_TRUE(server.start());
    struct Case
    {
        const char* what;
        std::shared_ptr<const network::TrustPolicy> trust;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"the deployment's CA", network::TrustPolicy::forCaFile(testCaFile()), true},
        {"the system's store only", network::TrustPolicy::forCaFile(""), false},
        {"another CA", network::TrustPolicy::forCaFile(testCertFile("other-ca.pem")), false},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.trust, nullptr) << c.what;
        const Outcome outcome = run(get(server.url("/x")), c.trust);
        if (c.accepted) {
            EXPECT_FALSE(outcome.reply.error) << c.what << ": " << outcome.reply.error.message;
            EXPECT_EQ(outcome.reply.status, 200) << c.what;
            EXPECT_EQ(outcome.reply.body, "ok") << c.what;
        } else {
            EXPECT_EQ(outcome.reply.error.code, network::ErrorCode::TlsFailure) << c.what;
            EXPECT_TRUE(outcome.reply.body.empty()) << c.what;
        }
    }
    // A CA file that names nothing usable gives no policy at all, rather than the system's only.
    EXPECT_EQ(network::TrustPolicy::forCaFile(testCertFile("server.key")), nullptr);
    EXPECT_EQ(network::TrustPolicy::forCaFile("/no/such/ca.pem"), nullptr);
}

TEST(EventLoopTransfers, FailuresAreTypedAndKeptApartFromTheStatus)
{
    const auto trust = network::TrustPolicy::forCaFile(testCaFile());
    LocalHttpsServer plain(""); // speaks plain HTTP
    std::atomic<int> plainRequests{0};
    plain.server().Get("/patch.zip", [&](const httplib::Request&, httplib::Response& res) {
        ++plainRequests;
        res.set_content("unverified bytes", "application/zip");
    });
    plain.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("gone", "text/plain");
    });
    ASSERT_TRUE(plain.start());
    LocalHttpsServer secure;
    const std::string downgrade = plain.url("/patch.zip");
    secure.server().Get(
        "/down", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(downgrade); });
    ASSERT_TRUE(secure.start());
    RawTcpServer hangUp(RawTcpServer::Behaviour::HangUpAfterFirstBytes);
    RawTcpServer silent(RawTcpServer::Behaviour::StaySilent);
    const std::string closed = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/x";

    struct Case
    {
        const char* what;
        network::LoopRequest request;
        network::ErrorCode error;
        long status;
    };
    network::LoopRequest quiet = get("http://127.0.0.1:" + std::to_string(silent.port()) + "/x");
    quiet.idleLimit = 300ms;
    network::LoopRequest handshake = get("https://127.0.0.1:" + std::to_string(silent.port()) + "/x");
    handshake.connectLimit = 300ms;
    const std::vector<Case> cases = {
        {"an HTTP error status is a reply", get(plain.url("/missing")), network::ErrorCode::None, 404},
        {"nobody listening", get(closed), network::ErrorCode::ConnectionRefused, 0},
        {"a TLS server that hangs up", get("https://127.0.0.1:" + std::to_string(hangUp.port()) + "/x"),
         network::ErrorCode::TlsFailure, 0},
        {"not a byte after the request", quiet, network::ErrorCode::TimedOut, 0},
        {"a handshake never answered", handshake, network::ErrorCode::TimedOut, 0},
        {"a redirect from https to http", get(secure.url("/down")), network::ErrorCode::UnsupportedProtocol,
         302},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.request, trust);
        EXPECT_EQ(outcome.reply.error.code, c.error) << c.what << ": " << outcome.reply.error.message;
        EXPECT_EQ(static_cast<bool>(outcome.reply.error), c.error != network::ErrorCode::None) << c.what;
        EXPECT_EQ(outcome.reply.error.message.empty(), c.error == network::ErrorCode::None) << c.what;
        EXPECT_EQ(outcome.reply.status, c.status) << c.what;
        if (c.error == network::ErrorCode::TimedOut) {
            EXPECT_GE(outcome.took, 280ms) << c.what;
        }
    }
    EXPECT_EQ(plainRequests.load(), 0);
}
