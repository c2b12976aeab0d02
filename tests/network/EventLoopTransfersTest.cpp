// The event-loop transfers driven by a loop of the test's own (poll and one timer, as a host's
// loop would), against the local HTTPS servers: whom they trust, and the typed errors they end
// with, kept apart from the HTTP status.
#include "network/EventLoopTransfers.h"
#include "network/TrustPolicy.h"
#include "tests/support/LocalHttpsServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The host's side: the sockets the transfers ask to watch and the one timer.
class PollLoop : public network::LoopHooks
{
public:
    // Adds, changes or drops one socket's poll mask. Both flags false removes the socket;
    // otherwise read only gives POLLIN, and read and write together give POLLIN | POLLOUT.
    void watchSocket(network::Socket socket, bool read, bool write) override
    {
        if (!read && !write)
            m_sockets.erase(socket);
        else
            m_sockets[socket] = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    }
    // A negative delay clears the timer; zero or more sets the deadline, and zero makes the next
    // pass of runUntil fire it.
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
        // Each pass polls the watched sockets, reports the ones that are ready, then fires the
        // timer once it is due. done and the limit are checked between passes.
        const Clock::time_point end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end)
                return false;
            std::vector<pollfd> watched;
            for (const auto& [socket, events] : m_sockets)
                watched.push_back({static_cast<int>(socket), events, 0});
            // Waits at most 50 ms so done and the limit are seen promptly. With a timer set, the
            // wait is rounded up so poll does not return just before the deadline, and clamped to
            // zero once the deadline has passed.
            auto wait = 50ms;
            if (m_due)
                wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*m_due - Clock::now()), 0ms,
                                  50ms);
            poll(watched.data(), watched.size(), static_cast<int>(wait.count()));
            for (const pollfd& ready : watched) {
                // A socketReady call may stop watching another socket of the same batch, so only
                // sockets still in the map are reported. Hang-up and error are passed as readable.
                if (ready.revents != 0 && m_sockets.count(ready.fd))
                    transfers.socketReady(ready.fd, ready.revents & (POLLIN | POLLHUP | POLLERR),
                                          ready.revents & POLLOUT);
            }
            if (m_due && Clock::now() >= *m_due) {
                // Cleared before timeout() runs, because timeout() may set a new timer that a
                // later reset would wipe out.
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

// What one transfer gave: its reply, how long it took, and how many times its completion ran.
struct Outcome
{
    network::LoopReply reply;
    std::chrono::milliseconds took{0};
    int completions = 0;
};

// Runs one request on a fresh loop and transfers object. After the completion, the loop runs 50 ms
// more, so that a second completion for the same transfer would break the check for exactly one.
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

// The local server's certificate is signed by the test CA, so only a policy built from that CA
// file accepts it. The other two policies must end with TlsFailure and no body.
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
    // A file holding no certificate and a path that does not exist both give a null policy.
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
    // The secure server redirects to the plain server's download, so following the redirect would
    // go from https to http.
    const std::string downgrade = plain.url("/patch.zip");
    secure.server().Get(
        "/down", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(downgrade); });
    ASSERT_TRUE(secure.start());
    // Raw TCP servers for a TLS peer that hangs up after the first bytes and for one that never
    // answers. closed is a loopback port with no server started on it.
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
    // The same silent server is reached over http, to meet the limit on waiting for reply bytes,
    // and over https, where the unanswered handshake meets the connect limit.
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
        // The error tests true exactly when its code is not None, and it carries a message exactly
        // then.
        EXPECT_EQ(static_cast<bool>(outcome.reply.error), c.error != network::ErrorCode::None) << c.what;
        EXPECT_EQ(outcome.reply.error.message.empty(), c.error == network::ErrorCode::None) << c.what;
        EXPECT_EQ(outcome.reply.status, c.status) << c.what;
        if (c.error == network::ErrorCode::TimedOut) {
            // Both limits are 300 ms; the check allows 20 ms of slack below that.
            EXPECT_GE(outcome.took, 280ms) << c.what;
        }
    }
    // No request ever reached the plain download: the https-to-http redirect ends with its 302
    // kept in the reply and is not followed.
    EXPECT_EQ(plainRequests.load(), 0);
}

namespace {

// Runs `request` on `transfers` (whose connections outlive it) to its end.
network::LoopReply runOn(PollLoop& loop, network::EventLoopTransfers& transfers,
                         const network::LoopRequest& request)
{
    // Unlike run, this uses the caller's loop and transfers, so a connection kept alive by one
    // call can be reused by the next.
    network::LoopReply result;
    bool done = false;
    transfers.start(request, [&](network::LoopReply& reply) {
        result = reply;
        done = true;
    });
    EXPECT_TRUE(loop.runUntil(
        transfers, [&] { return done; }, 10s))
        << request.url;
    return result;
}

network::LoopRequest post(const std::string& url, const std::string& body)
{
    network::LoopRequest request = get(url);
    request.post = true;
    request.body = body;
    return request;
}

} // namespace

// A POST's redirect, whatever its status, is returned as the reply and not followed, so the body
// never reaches the server the redirect names; a GET's redirect is followed.
TEST(EventLoopTransfers, APostTakesARedirectAsItsReplyAndItsBodyGoesNowhereElse)
{
    // The place a redirect names: another port on another loopback name.
    LocalHttpsServer elsewhere("");
    std::atomic<int> reached{0};
    std::string received;
    elsewhere.server().Post("/collect", [&](const httplib::Request& req, httplib::Response& res) {
        ++reached;
        received = req.body;
        res.set_content("{}", "application/json");
    });
    elsewhere.server().Get("/collect", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("picture", "image/png");
    });
    ASSERT_TRUE(elsewhere.start());
    const std::string target = "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/collect";
    LocalHttpsServer service("");
    // The status comes from the path, so /moved/303 answers with a 303 redirect to target.
    service.server().Post(R"(/moved/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(target, std::stoi(req.matches[1]));
    });
    service.server().Get(
        "/picture", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target, 307); });
    ASSERT_TRUE(service.start());

    const std::string secret = "password=hunter2&access_token=t0k3n&sign=ABCDEF";
    for (const int status : {301, 302, 303, 307, 308}) {
        // No trust policy is given; every server in this test speaks plain HTTP.
        const Outcome outcome = run(post(service.url("/moved/" + std::to_string(status)), secret), nullptr);
        EXPECT_FALSE(outcome.reply.error) << status << ": " << outcome.reply.error.message;
        EXPECT_EQ(outcome.reply.status, status);
    }
    // reached counts both POST and GET arrivals at target, so zero shows that no redirect was
    // followed by either method.
    EXPECT_EQ(reached.load(), 0) << "received: " << received;
    // A plain download (a picture) still follows its redirect.
    const Outcome picture = run(get(service.url("/picture")), nullptr);
    EXPECT_EQ(picture.reply.status, 200);
    EXPECT_EQ(picture.reply.body, "picture");
    EXPECT_EQ(reached.load(), 1);
}

TEST(EventLoopTransfers, AReplyOverItsCapFailsWithoutBeingHeld)
{
    // The cap is 1 MiB, 1048576 bytes; the small gzip body inflates to half of that, 524288 bytes.
    constexpr size_t kCap = size_t(1) << 20;
    LocalHttpsServer server("");
    const std::string smallGzip = gzippedZeros(kCap / 2);
    server.serveOversizedReplies(kCap);
    server.server().Get("/small-gzip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(smallGzip, "application/octet-stream");
    });
    ASSERT_TRUE(server.start());
    struct Case
    {
        const char* what;
        std::string path;
        size_t received; // 0: refused as too large
    };
    // A zero in received means the reply must fail with TooLarge and an empty body. A reply of
    // exactly kCap bytes is still accepted, so the cap is inclusive.
    const std::vector<Case> cases = {
        {"some 250 KB of gzip inflating to 256 MiB", "/bomb", 0},
        {"a length over the cap", "/plain/" + std::to_string(kCap + 1), 0},
        {"a body without a length running over the cap", "/chunked", 0},
        {"exactly the cap", "/plain/" + std::to_string(kCap), kCap},
        {"gzip inflating to less than the cap", "/small-gzip", kCap / 2},
    };
    for (const Case& c : cases) {
        network::LoopRequest request = get(server.url(c.path));
        // With gzip accepted, the small-gzip case expects its inflated kCap / 2 bytes, so the size
        // is checked on the decoded body.
        request.acceptEncoding = "gzip";
        request.maxBodyBytes = kCap;
        const Outcome outcome = run(request, nullptr);
        if (c.received == 0) {
            EXPECT_EQ(outcome.reply.error.code, network::ErrorCode::TooLarge)
                << c.what << ": " << outcome.reply.error.message;
            EXPECT_TRUE(outcome.reply.body.empty()) << c.what;
        } else {
            EXPECT_FALSE(outcome.reply.error) << c.what << ": " << outcome.reply.error.message;
            EXPECT_EQ(outcome.reply.body.size(), c.received) << c.what;
        }
    }
}

TEST(EventLoopTransfers, ARequestSentOnceIsNeverSentAgainOnAnotherConnection)
{
    // The service reads each post whole and goes away without a reply. A post on a kept-alive
    // connection is sent again by libcurl on a new one (it cannot tell that the service took
    // it); one sent once goes out on a connection of its own and fails instead.
    struct Case
    {
        const char* what;
        bool sendOnce;
        int postsRead;
    };
    const std::vector<Case> cases = {
        {"an order", true, 1},
        {"a query (libcurl tries again on a new connection)", false, 2},
    };
    for (const Case& c : cases) {
        RawTcpServer service(RawTcpServer::Behaviour::CloseAfterReadingPosts);
        const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
        PollLoop loop;
        network::EventLoopTransfers transfers(loop);
        // A first reply leaves a connection kept alive.
        const network::LoopReply first = runOn(loop, transfers, get(base + "/config"));
        EXPECT_EQ(first.body, "ok") << c.what;
        // Sent after the GET, so a kept-alive connection is there for the post to reuse.
        network::LoopRequest order = post(base + "/PayMulti/createOrder", "amount=600&sign=0123");
        order.sendOnce = c.sendOnce;
        const network::LoopReply reply = runOn(loop, transfers, order);
        EXPECT_EQ(reply.error.code, network::ErrorCode::ConnectionClosed)
            << c.what << ": " << reply.error.message;
        // One read means the post went out once; two means it was sent again on a new connection.
        EXPECT_EQ(service.postsRead(), c.postsRead) << c.what;
        // The connections kept alive still serve the other requests.
        EXPECT_EQ(runOn(loop, transfers, get(base + "/config")).body, "ok") << c.what;
    }
}

TEST(EventLoopTransfers, ABodyTricklingInPiecesRestartsTheNoByteLimit)
{
    // Ten pieces 150 ms apart: 1.5 s in all, against a no-byte limit of 500 ms that each piece
    // starts again. A silence of a second in the middle of the body still ends the transfer.
    LocalHttpsServer server("");
    // Builds a handler whose provider sends ten 10-byte pieces, pausing before each one. Before
    // the piece numbered silentAfter it pauses a full second instead. pieces lives in the mutable
    // lambda, so each reply counts from zero.
    const auto trickle = [](std::chrono::milliseconds pause, size_t silentAfter) {
        return [pause, silentAfter](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [pause, silentAfter, pieces = size_t(0)](
                                                               size_t, httplib::DataSink& sink) mutable {
                if (pieces == 10) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(pieces == silentAfter ? 1000ms : pause);
                sink.write("0123456789", 10);
                ++pieces;
                return true;
            });
        };
    };
    // silentAfter 99 is never reached, so /trickle never stalls; /stall goes silent for a second
    // before its sixth piece.
    server.server().Get("/trickle", trickle(150ms, 99));
    server.server().Get("/stall", trickle(150ms, 5));
    ASSERT_TRUE(server.start());
    struct Case
    {
        const char* what;
        const char* path;
        network::ErrorCode error;
    };
    const std::vector<Case> cases = {
        {"a piece every 150 ms", "/trickle", network::ErrorCode::None},
        {"a second of silence after five pieces", "/stall", network::ErrorCode::TimedOut},
    };
    for (const Case& c : cases) {
        network::LoopRequest request = get(server.url(c.path));
        // Each 150 ms pause is under the 500 ms limit, while the whole body takes about 1.5 s. The
        // first case can therefore pass only if each piece restarts the limit.
        request.idleLimit = 500ms;
        const Outcome outcome = run(request, nullptr);
        EXPECT_EQ(outcome.reply.error.code, c.error) << c.what << ": " << outcome.reply.error.message;
        if (c.error == network::ErrorCode::None) {
            // Ten pieces of 10 bytes make 100 bytes.
            EXPECT_EQ(outcome.reply.body.size(), 100u) << c.what;
        }
    }
}

TEST(EventLoopTransfers, ACompletionMayRunANestedLoopOrEndItsOwner)
{
    // Two silent requests time out in one scan. The first completion, as a game's modal message
    // box would, runs a nested loop: the second times out there (its handle goes back to the
    // pool) and a new request starts on that very handle and is still out when the box closes.
    // The scan that ran the first completion must not end the new request in the second's place.
    RawTcpServer silent(RawTcpServer::Behaviour::StaySilent);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
    {
        PollLoop loop;
        network::EventLoopTransfers transfers(loop);
        int silentEnded = 0;
        bool nested = false;
        std::optional<network::LoopReply> late;
        network::LoopRequest quiet = get(url);
        quiet.idleLimit = 200ms;
        network::LoopRequest patient = get(url);
        patient.idleLimit = 5s;
        // Every call counts. Only the first runs the nested loop and then starts the patient
        // request, whose 5 s limit keeps it out.
        const auto completion = [&](network::LoopReply& reply) {
            EXPECT_EQ(reply.error.code, network::ErrorCode::TimedOut) << reply.error.message;
            ++silentEnded;
            if (nested)
                return;
            nested = true;
            // A zero timer makes the nested loop call timeout() on its first pass, which ends the
            // second request, already past its limit.
            loop.setTimer(0);
            EXPECT_TRUE(loop.runUntil(
                transfers, [&] { return silentEnded == 2; }, 5s));
            transfers.start(patient, [&](network::LoopReply& reply) { late = reply; });
        };
        transfers.start(quiet, completion);
        transfers.start(quiet, completion);
        std::this_thread::sleep_for(300ms); // both silent past their limit at the first scan
        EXPECT_TRUE(loop.runUntil(
            transfers, [&] { return silentEnded == 2; }, 5s));
        // Runs 300 ms more, well inside the patient request's 5 s limit, so a reply in late can
        // only mean the outer scan ended it in the second request's place.
        loop.runUntil(
            transfers, [] { return false; }, 300ms);
        EXPECT_FALSE(late.has_value())
            << "the new request was ended after " << (late ? late->error.message : std::string());
    }
    {
        // The owner destroyed by the first of two completions of one scan.
        PollLoop loop;
        // Held in a unique_ptr that the completion resets; raw is kept to call timeout() directly,
        // because the unique_ptr is null once reset.
        auto transfers = std::make_unique<network::EventLoopTransfers>(loop);
        network::EventLoopTransfers* raw = transfers.get();
        int ended = 0;
        network::LoopRequest quiet = get(url);
        quiet.idleLimit = 200ms;
        for (int i = 0; i < 2; ++i)
            transfers->start(quiet, [&](network::LoopReply&) {
                ++ended;
                transfers.reset();
            });
        std::this_thread::sleep_for(300ms);
        raw->timeout();
        // One completion only: the second completion of the scan must not run once its owner is
        // gone.
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(transfers, nullptr);
    }
}
