// Transfers that must fail, and fail with the result the launcher logs: bad certificates,
// unreachable or silent servers, aborts and output files that cannot be written.
#include "network/HttpClient.h"
#include "platform/FileSystem.h"
#include "tests/support/LocalHttpsServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// The test servers present certificates from the test CA, so a request verifies only when caFile
// points at that CA.
HttpRequest trustedRequest(const std::string& url)
{
    HttpRequest request(url);
    request.caFile = testCaFile();
    return request;
}
} // namespace

TEST(HttpCertificates, OnlyTheTrustedCertificateForTheRightHostIsAccepted)
{
    TempGameFolder folder;
    folder.write("index.txt", "served");
    struct Case
    {
        std::string certificate;
        bool accepted;
    };
    // Only the "server" certificate should pass. Each other kind must give a TlsFailure, which the
    // result code reports as UNKNOWN_ERROR, and leave the body empty.
    const std::vector<Case> cases = {
        {"server", true},      {"expired", false},   {"wronghost", false},
        {"selfsigned", false}, {"untrusted", false},
    };
    for (const Case& c : cases) {
        // A fresh server for each case, so that the certificate under test is the one presented.
        NginxServer server(folder.path(), c.certificate);
        ASSERT_TRUE(server.running()) << c.certificate;
        HttpRequest request = trustedRequest(server.url("/index.txt"));
        const HttpResponse response = PerformHttpRequest(request);
        if (c.accepted) {
            EXPECT_EQ(response.result, HTTP_RESULT_SUCCESS) << response.error.message;
            EXPECT_FALSE(response.error) << response.error.message;
            EXPECT_EQ(response.body, "served");
        } else {
            EXPECT_EQ(response.error.code, network::ErrorCode::TlsFailure)
                << c.certificate << ": " << response.error.message;
            EXPECT_EQ(response.result, HTTP_RESULT_UNKNOWN_ERROR) << c.certificate;
            EXPECT_TRUE(response.body.empty()) << c.certificate;
        }
    }
}

TEST(HttpCertificates, TheTestCaIsTrustedOnlyThroughTheCaFileSetting)
{
    TempGameFolder folder;
    folder.write("index.txt", "served");
    NginxServer server(folder.path());
    ASSERT_TRUE(server.running());

    HttpRequest request(server.url("/index.txt"));
    // With no caFile set, the test CA is not trusted by default, so the handshake fails.
    HttpResponse response = PerformHttpRequest(request);
    EXPECT_EQ(response.error.code, network::ErrorCode::TlsFailure) << response.error.message;

    // The other CA does not vouch for this server either.
    request.caFile = testCertFile("other-ca.pem");
    response = PerformHttpRequest(request);
    EXPECT_EQ(response.error.code, network::ErrorCode::TlsFailure) << response.error.message;

    // An unreadable CA file fails the request without connecting.
    request.caFile = folder.file("missing.pem");
    response = PerformHttpRequest(request);
    // A CA file that cannot be read reports CONNECT_SSL_ERROR. connections staying 0 shows the
    // file is loaded before any socket is opened.
    EXPECT_EQ(response.result, HTTP_RESULT_CONNECT_SSL_ERROR);
    EXPECT_EQ(response.error.code, network::ErrorCode::TlsFailure);
    EXPECT_EQ(response.connections, 0);
}

TEST(HttpFailures, UnreachableServersGiveTheirConnectResultsAndTypedErrors)
{
    // A loopback port with nothing listening on it, so the connect is refused.
    const int closedPort = freeLoopbackPort();
    // One hang-up server covers two cases. Over http the early close gives RESPONSE_EMPTY. Over
    // https the close cuts the handshake and gives CONNECT_SSL_ERROR.
    RawTcpServer hangUp(RawTcpServer::Behaviour::HangUpAfterFirstBytes);
    const std::string hangUpPort = std::to_string(hangUp.port());
    struct Case
    {
        std::string url;
        HttpResultCode result;
        network::ErrorCode error;
    };
    // The .invalid domain is reserved never to resolve, which makes the DNS failure reliable.
    const std::vector<Case> cases = {
        {"https://127.0.0.1:" + std::to_string(closedPort) + "/x", HTTP_RESULT_CONNECT_ERROR,
         network::ErrorCode::ConnectionRefused},
        {"https://no-such-host.invalid/x", HTTP_RESULT_CONNECT_DNS_ERROR, network::ErrorCode::HostNotFound},
        {"http://127.0.0.1:" + hangUpPort + "/x", HTTP_RESULT_RESPONSE_EMPTY,
         network::ErrorCode::ConnectionClosed},
        {"https://127.0.0.1:" + hangUpPort + "/x", HTTP_RESULT_CONNECT_SSL_ERROR,
         network::ErrorCode::TlsFailure},
    };
    for (const Case& c : cases) {
        HttpRequest request(c.url);
        const HttpResponse response = PerformHttpRequest(request);
        EXPECT_EQ(response.result, c.result) << c.url;
        EXPECT_EQ(response.error.code, c.error) << c.url << ": " << response.error.message;
        EXPECT_TRUE(response.error) << c.url;
        EXPECT_FALSE(response.error.message.empty()) << c.url;
        // No status line is ever read in these cases, so status must stay 0.
        EXPECT_EQ(response.status, 0) << c.url;
    }
}

TEST(HttpFailures, ASilentServerEndsInTimeoutInsteadOfBlockingForEver)
{
    RawTcpServer silent(RawTcpServer::Behaviour::StaySilent);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";

    HttpRequest overall(url);
    // A 300 ms overall limit. The 5 s bound below checks that the timeout fires promptly instead
    // of the request waiting on a peer that never answers.
    overall.timeoutMs = 300;
    auto started = std::chrono::steady_clock::now();
    const HttpResponse response = PerformHttpRequest(overall);
    EXPECT_EQ(response.result, HTTP_RESULT_TIMEOUT);
    EXPECT_EQ(response.error.code, network::ErrorCode::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // No overall timeout (the launcher's download has none): the low-speed limit ends it.
    HttpRequest stalled(url);
    // The defaults are checked first: no overall timeout (-1) and a positive low-speed limit. That
    // leaves the low-speed rule, with its window cut to 1 second, as the only thing that can end
    // this request.
    ASSERT_EQ(stalled.timeoutMs, -1);
    ASSERT_GT(stalled.lowSpeedLimit, 0);
    stalled.lowSpeedTimeSeconds = 1;
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(PerformHttpRequest(stalled).result, HTTP_RESULT_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

namespace {
// Streams an endless body slowly until the client goes away.
class SlowBody : public ::testing::Test
{
protected:
    // /slow writes 4096 'z' bytes per provider call and then sleeps 20 ms, about 200 KB/s with no
    // end, so only the client can stop the transfer.
    void SetUp() override
    {
        m_server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                const std::string chunk(4096, 'z');
                // A failed write means the client has gone; returning false ends the provider so
                // the server thread stops streaming.
                if (!sink.write(chunk.data(), chunk.size()))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return true;
            });
        });
        ASSERT_TRUE(m_server.start());
    }
    LocalHttpsServer m_server;
};
} // namespace

TEST_F(SlowBody, AProgressFunctionReturningFalseAbortsTheTransfer)
{
    HttpRequest request = trustedRequest(m_server.url("/slow"));
    int calls = 0;
    request.progress = [&](int64_t, int64_t now, int64_t, int64_t) {
        ++calls;
        // Returns false once at least 10000 bytes are in. That takes more than one 4096-byte
        // chunk, so the callback must run more than once before it refuses.
        return now < 10000;
    };
    const HttpResponse response = PerformHttpRequest(request);
    EXPECT_EQ(response.result, HTTP_RESULT_ABORTED_BY_CALLBACK);
    EXPECT_EQ(response.error.code, network::ErrorCode::Aborted);
    EXPECT_STREQ(HttpResultName(response.result), "ABORTED_BY_CALLBACK");
    EXPECT_GT(calls, 1);
    // The body kept in memory must hold at least the bytes counted when the callback refused.
    EXPECT_GE(response.body.size(), 10000u);
}

TEST_F(SlowBody, TheAbortFlagStopsATransferFromAnotherThread)
{
    HttpRequest request = trustedRequest(m_server.url("/slow"));
    // Atomic because the stopper thread reads what the transfer thread's callback writes.
    std::atomic<int64_t> received{0};
    request.progress = [&](int64_t, int64_t now, int64_t, int64_t) {
        received = now;
        return true;
    };
    request.abort(); // a flag left over from earlier is cleared when the transfer starts
    std::thread stopper([&] {
        // Waits until two chunks (8192 bytes) have been reported, so the abort lands mid-transfer
        // rather than before the reply.
        while (received < 8192)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // An abort from another thread must end the transfer with the same result a refusing
        // progress callback gives.
        request.abort();
    });
    const HttpResponse response = PerformHttpRequest(request);
    stopper.join();
    EXPECT_EQ(response.result, HTTP_RESULT_ABORTED_BY_CALLBACK);
    EXPECT_GE(received.load(), 8192);
}

// Bytes gather in memory before they reach the output file; an abort still leaves in the file
// exactly the bytes received, neither a lost tail nor the rest of a file it replaced.
TEST_F(SlowBody, AnAbortedDownloadLeavesExactlyTheBytesReceivedInTheFile)
{
    struct Case
    {
        const char* name;
        std::string before; // the output file's content before the transfer; empty: no file
    };
    // The second case leaves 3 MiB + 5 bytes of 'x' in the file. If the file were not cut back to
    // the received length, that 'x' tail would remain after the 'z' bytes.
    const Case cases[] = {
        {"new file", ""},
        {"replaces a larger file", std::string(3 * 1024 * 1024 + 5, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempGameFolder folder;
        if (!c.before.empty())
            folder.write("SelkaPatch.orp", c.before);
        HttpRequest request = trustedRequest(m_server.url("/slow"));
        request.outputFile = folder.file("SelkaPatch.orp");
        int64_t received = 0;
        request.progress = [&](int64_t, int64_t now, int64_t, int64_t) {
            received = now;
            return now < 10000;
        };
        const HttpResponse response = PerformHttpRequest(request);
        EXPECT_EQ(response.result, HTTP_RESULT_ABORTED_BY_CALLBACK);
        std::string content;
        ASSERT_TRUE(platform::readWholeFile(request.outputFile, content));
        EXPECT_GE(received, 10000);
        // The file size must equal the last count the callback saw, so bytes still buffered in
        // memory at the abort are flushed to the file.
        EXPECT_EQ(static_cast<int64_t>(content.size()), received);
        // All 'z': none of the replaced file's 'x' bytes may survive.
        EXPECT_EQ(content, std::string(content.size(), 'z'));
    }
}

TEST(HttpOutputFile, FilesThatCannotBeWrittenFailTheTransfer)
{
    TempGameFolder folder;
    folder.write("index.txt", std::string(200000, 'p'));
    NginxServer server(folder.path());
    ASSERT_TRUE(server.running());

    HttpRequest noFolder = trustedRequest(server.url("/index.txt"));
    // The folder "missing" does not exist, so the file cannot be created there.
    noFolder.outputFile = folder.file("missing/SelkaPatch.orp");
    EXPECT_EQ(PerformHttpRequest(noFolder).result, HTTP_RESULT_FAILED_TO_OPEN_OUTPUTFILE);

    HttpRequest resumeMissing = trustedRequest(server.url("/index.txt"));
    resumeMissing.outputFile = folder.file("SelkaPatch.orp");
    // resume appends to an existing file. With none present the request must fail and must not
    // create the file.
    resumeMissing.resume = true;
    EXPECT_EQ(PerformHttpRequest(resumeMissing).result, HTTP_RESULT_FAILED_TO_OPEN_OUTPUTFILE);
    EXPECT_FALSE(folder.exists("SelkaPatch.orp"));

    // A full disk must not pass for a complete download.
    HttpRequest full = trustedRequest(server.url("/index.txt"));
    // /dev/full opens fine, but every write to it fails for lack of space. That write failure must
    // surface as DOWNLOAD_ERROR rather than as success.
    full.outputFile = "/dev/full";
    EXPECT_EQ(PerformHttpRequest(full).result, HTTP_RESULT_DOWNLOAD_ERROR);
}

namespace {
// A reply the test holds back (the server has taken the request but sends nothing), and a body
// that flows slowly for a long while; the server counts what it has sent.
class HeldReply : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // /held marks that the request arrived and wakes waitForRequest. It then blocks for up to
        // 20 s until release() sets m_released, and only then replies "late".
        m_server.server().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_requestArrived = true;
            m_changed.notify_all();
            // The 20 s wait_for bounds the handler if release never comes. TearDown's release
            // unblocks it after each test.
            m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
            res.set_content("late", "text/plain");
        });
        m_server.server().Get("/flowing", [this](const httplib::Request& req, httplib::Response& res) {
            // Only the current case's body counts: an earlier one may still be winding down.
            const int request = std::stoi(req.get_param_value("case"));
            res.set_chunked_content_provider("application/octet-stream",
                                             [this, request](size_t, httplib::DataSink& sink) {
                                                 const std::string chunk(4096, 'z');
                                                 // Ends the body once 1000 chunks (4096000 bytes)
                                                 // have been counted. At 20 ms per chunk that is
                                                 // about 20 s of flow, far longer than the abort
                                                 // should take.
                                                 if (m_sent >= 1000 * chunk.size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 if (!sink.write(chunk.data(), chunk.size()))
                                                     return false;
                                                 if (request == m_case)
                                                     m_sent += chunk.size();
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                                 return true;
                                             });
        });
        ASSERT_TRUE(m_server.start());
    }

    // Releases a handler that is still held, so the server can shut down without waiting out the
    // 20 s.
    void TearDown() override { release(); }

    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    // Blocks until the /held handler has taken the request. That is the moment the
    // before-the-reply cases abort.
    void waitForRequest()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_requestArrived; });
    }

    LocalHttpsServer m_server;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_requestArrived = false;
    bool m_released = false;
    // m_sent and m_case are atomic because server handler threads and the test thread both read
    // and write them.
    std::atomic<size_t> m_sent{0};
    std::atomic<int> m_case{0};
};
} // namespace

// Closing the window aborts a version check that has no progress function as surely as a
// download that reports progress: neither waits for the server.
TEST_F(HeldReply, AbortStopsTheTransferWithOrWithoutAProgressFunction)
{
    struct Case
    {
        const char* name;
        bool withProgress;
        bool midTransfer; // false: before the reply starts
    };
    const Case cases[] = {
        {"progress, abort before the reply", true, false},
        {"no progress, abort before the reply", false, false},
        {"progress, abort mid-transfer", true, true},
        {"no progress, abort mid-transfer", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new number and a zeroed counter. m_requestArrived is reset under the
        // mutex because the handler sets it under the same lock.
        ++m_case;
        m_sent = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requestArrived = false;
        }
        HttpRequest request = trustedRequest(
            m_server.url(c.midTransfer ? "/flowing?case=" + std::to_string(m_case.load()) : "/held"));
        if (c.withProgress)
            request.progress = [](int64_t, int64_t, int64_t, int64_t) { return true; };
        std::thread stopper([&] {
            if (c.midTransfer) {
                while (m_sent < 8192)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else {
                waitForRequest();
            }
            // Aborts from the stopper thread once two chunks have been sent for this case, or once
            // the held request has arrived.
            request.abort();
        });
        const HttpResponse response = PerformHttpRequest(request);
        stopper.join();
        EXPECT_EQ(response.result, HTTP_RESULT_ABORTED_BY_CALLBACK) << response.error.message;
        if (c.midTransfer)
            EXPECT_LT(m_sent.load(), 1000u * 4096u);
        else
            EXPECT_TRUE(response.body.empty());
    }
}
