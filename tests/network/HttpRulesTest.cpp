// The rules every transfer of the launcher's client follows, against hostile servers on loopback:
// a cap on what a reply may put in memory, the schemes a request and its redirects may use, posts
// that never follow a redirect, and the headers of redirect hops kept out of the reply.
#include "network/HttpClient.h"
#include "platform/FileSystem.h"
#include "tests/support/LocalHttpsServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {
// Points caFile at the test CA, so the HTTPS test servers pass verification.
HttpRequest trustedRequest(const std::string& url)
{
    HttpRequest request(url);
    request.caFile = testCaFile();
    return request;
}
} // namespace

TEST(HttpRules, AReplyIntoMemoryOverItsCapFailsAndAFileIsNotCapped)
{
    // The cap is 1 MiB (1048576 bytes).
    constexpr size_t kCap = size_t(1) << 20;
    LocalHttpsServer server;
    server.serveOversizedReplies(kCap);
    ASSERT_TRUE(server.start());
    TempGameFolder folder;
    struct Case
    {
        const char* what;
        std::string path;
        bool toFile;
        size_t received; // 0: refused as too large
    };
    // The first three replies must be refused: a gzip body whose decoded size runs past the cap, a
    // declared length of cap + 1, and a chunked body that grows past it. Exactly 1048576 bytes
    // must pass, so the cap is inclusive. Into a file, 4194304 bytes must pass, because the cap
    // applies only to memory.
    const std::vector<Case> cases = {
        {"gzip inflating to 256 MiB", "/bomb", false, 0},
        {"a length over the cap", "/plain/" + std::to_string(kCap + 1), false, 0},
        {"a body without a length running over the cap", "/chunked", false, 0},
        {"exactly the cap", "/plain/" + std::to_string(kCap), false, kCap},
        {"into a file, over the cap", "/chunked", true, 4 * kCap},
    };
    for (const Case& c : cases) {
        HttpRequest request = trustedRequest(server.url(c.path));
        // gzip is offered so the /bomb reply arrives compressed, and the cap must hold for the
        // decoded bytes, not the bytes on the wire.
        request.acceptedEncodings = {"gzip"};
        request.maxBodyBytes = kCap;
        if (c.toFile)
            request.outputFile = folder.file("out.bin");
        const HttpResponse response = PerformHttpRequest(request);
        if (c.received == 0) {
            EXPECT_EQ(response.error.code, network::ErrorCode::TooLarge)
                << c.what << ": " << response.error.message;
            EXPECT_EQ(response.result, HTTP_RESULT_DOWNLOAD_ERROR) << c.what;
            EXPECT_TRUE(response.body.empty()) << c.what;
        } else {
            EXPECT_EQ(response.result, HTTP_RESULT_SUCCESS) << c.what << ": " << response.error.message;
            // For the file case the size on disk is what gets checked.
            EXPECT_EQ(c.toFile ? platform::fileStatus(request.outputFile).size : response.body.size(),
                      c.received)
                << c.what;
        }
    }
}

TEST(HttpRules, OnlyTheWebIsReachedAndAnHttpsRequestStaysOnHttps)
{
    LocalHttpsServer plain(""); // speaks plain HTTP
    // Counts every fetch of the plain patch. It must stay 0, so no downgrade or ftp redirect may
    // reach the plain server.
    std::atomic<int> plainHits{0};
    plain.server().Get("/patch.zip", [&](const httplib::Request&, httplib::Response& res) {
        ++plainHits;
        res.set_content("unverified bytes", "application/zip");
    });
    plain.server().Get("/ftp", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1:" + std::to_string(plain.port()) + "/patch.zip");
    });
    ASSERT_TRUE(plain.start());
    LocalHttpsServer secure;
    const std::string downgrade = plain.url("/patch.zip");
    secure.server().Get(
        "/down", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(downgrade); });
    secure.server().Get("/ftp", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1:" + std::to_string(plain.port()) + "/patch.zip");
    });
    ASSERT_TRUE(secure.start());
    TempGameFolder folder;
    folder.write("secret.txt", "local file");
    const std::string port = std::to_string(secure.port());
    struct Case
    {
        const char* what;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"a local file", "file://localhost" + folder.file("secret.txt")},
        {"an https URL written with one slash, redirected to http", "https:/localhost:" + port + "/down"},
        {"an https URL in capitals, redirected to http", "HTTPS://localhost:" + port + "/down"},
        {"a redirect to ftp", secure.url("/ftp")},
        {"a redirect from http to ftp", plain.url("/ftp")},
    };
    for (const Case& c : cases) {
        HttpRequest request = trustedRequest(c.url);
        const HttpResponse response = PerformHttpRequest(request);
        // Every case must fail as UnsupportedProtocol and leave no body.
        EXPECT_EQ(response.error.code, network::ErrorCode::UnsupportedProtocol)
            << c.what << ": " << response.error.message;
        EXPECT_TRUE(response.body.empty()) << c.what << ": " << response.body;
    }
    EXPECT_EQ(plainHits.load(), 0);
}

TEST(HttpRules, APostTakesARedirectAsItsReply)
{
    LocalHttpsServer elsewhere("");
    std::atomic<int> reached{0};
    elsewhere.server().Post("/collect", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(elsewhere.start());
    LocalHttpsServer service("");
    const std::string target = "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/collect";
    // The path carries the redirect status to send, for example /moved/307 answers with 307 to the
    // target.
    service.server().Post(R"(/moved/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(target, std::stoi(req.matches[1]));
    });
    ASSERT_TRUE(service.start());
    // For 302, 307 and 308 the post must end with the redirect status itself as a SUCCESS reply.
    // reached staying 0 shows the post body never went to the target.
    for (const int status : {302, 307, 308}) {
        HttpRequest request(service.url("/moved/" + std::to_string(status)));
        request.method = HTTP_METHOD_POST;
        request.body = "password=hunter2&sign=ABCDEF";
        const HttpResponse response = PerformHttpRequest(request);
        EXPECT_EQ(response.result, HTTP_RESULT_SUCCESS) << status << ": " << response.error.message;
        EXPECT_EQ(response.status, status);
    }
    EXPECT_EQ(reached.load(), 0);
}

TEST(HttpRules, TheHeadersOfRedirectHopsStayOutOfTheReply)
{
    LocalHttpsServer server;
    server.server().Get("/hop", [](const httplib::Request&, httplib::Response& res) {
        // The hop sends Content-Range and X-Hop, and neither may appear among the final reply's
        // headers.
        res.set_header("Content-Range", "bytes 0-9/100");
        res.set_header("X-Hop", "1");
        res.set_redirect("/final");
    });
    server.server().Get("/final", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Final", "1");
        res.set_content("whole", "text/plain");
    });
    ASSERT_TRUE(server.start());
    HttpRequest request = trustedRequest(server.url("/hop"));
    const HttpResponse response = PerformHttpRequest(request);
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS) << response.error.message;
    EXPECT_EQ(response.redirects, 1);
    // Header names are looked up in lower case; x-final being found that way shows the reply's
    // header names are matched in lower case.
    EXPECT_EQ(response.headers.count("content-range"), 0u);
    EXPECT_EQ(response.headers.count("x-hop"), 0u);
    EXPECT_EQ(response.headers.count("x-final"), 1u);
}

TEST(HttpRules, ACaPathThatIsNotAReadableFileFailsTheRequest)
{
    LocalHttpsServer server;
    server.server().Get(
        "/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    ASSERT_TRUE(server.start());
    TempGameFolder folder;
    folder.write("ca/readme.txt", "not a certificate");
    // Three paths that are no readable certificate file: a folder, a missing file and /dev/zero.
    // Each must fail with CONNECT_SSL_ERROR and TlsFailure.
    for (const std::string& ca : {folder.file("ca"), folder.file("missing.pem"), std::string("/dev/zero")}) {
        HttpRequest request(server.url("/x"));
        request.caFile = ca;
        const HttpResponse response = PerformHttpRequest(request);
        EXPECT_EQ(response.result, HTTP_RESULT_CONNECT_SSL_ERROR) << ca;
        EXPECT_EQ(response.error.code, network::ErrorCode::TlsFailure) << ca;
    }
}

TEST(HttpRules, WhatTheCallerSetForOneHostNeverReachesAnother)
{
    // What each host saw of the caller's header, cookie and referrer.
    struct Seen
    {
        std::string token, cookie, referer;
    };
    std::mutex mutex;
    std::map<std::string, Seen> seen;
    // record runs on server threads, so the map is guarded; each place keeps what its last request
    // carried.
    const auto record = [&](const std::string& where, const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(mutex);
        seen[where] = {req.get_header_value("X-Token"), req.get_header_value("Cookie"),
                       req.get_header_value("Referer")};
    };
    LocalHttpsServer other;
    other.server().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
        record("other host", req);
        res.set_content("other", "text/plain");
    });
    ASSERT_TRUE(other.start());
    LocalHttpsServer host;
    // "127.0.0.1" is another origin than "localhost" even on the same port.
    const std::string elsewhere = "https://127.0.0.1:" + std::to_string(other.port()) + "/file";
    host.server().Get("/start", [&](const httplib::Request& req, httplib::Response& res) {
        record("first hop", req);
        res.set_redirect("/same");
    });
    host.server().Get("/same", [&](const httplib::Request& req, httplib::Response& res) {
        record("same host", req);
        res.set_redirect(elsewhere);
    });
    ASSERT_TRUE(host.start());
    // The caller sets a header, a cookie and a referer. The first hop's URL, query included, is
    // what the same-host hop must receive as its referer.
    HttpRequest request = trustedRequest(host.url("/start?token=t0k3n"));
    request.headers["X-Token"] = "abc";
    request.cookies = "session=s1";
    request.referer = "https://localhost/from";
    const HttpResponse response = PerformHttpRequest(request);
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS) << response.error.message;
    EXPECT_EQ(response.body, "other");
    EXPECT_EQ(response.redirects, 2);
    std::lock_guard<std::mutex> lock(mutex);
    // Hops on the same origin keep the header; the second hop also gets the cookie and the
    // previous URL as its referer. The other origin must receive none of the three.
    EXPECT_EQ(seen["first hop"].token, "abc");
    EXPECT_EQ(seen["same host"].token, "abc");
    EXPECT_EQ(seen["same host"].cookie, "session=s1");
    EXPECT_EQ(seen["same host"].referer, host.url("/start?token=t0k3n"));
    EXPECT_EQ(seen.count("other host"), 1u);
    EXPECT_EQ(seen["other host"].token, "");
    EXPECT_EQ(seen["other host"].cookie, "");
    EXPECT_EQ(seen["other host"].referer, "");
}
