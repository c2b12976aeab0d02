// Transfers against real servers on loopback over HTTPS, trusting the generated test CA.
#include "network/HttpClient.h"
#include "network/HttpUrl.h"
#include "tests/support/LocalHttpsServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <random>

namespace {
// Fills the buffer from a std::mt19937 with the fixed seed 7, so every call with the same size
// returns the same bytes. That is why the fixture's file and the test's expectations agree. The
// cast keeps only the low 8 bits of each 32-bit draw.
std::string patternedBytes(size_t size)
{
    std::string data(size, '\0');
    std::mt19937 rng(7);
    for (char& c : data)
        c = static_cast<char>(rng());
    return data;
}

// Points the request at the generated test CA, so the certificates of the loopback servers, which
// that CA issues, pass verification.
HttpRequest trustedRequest(const std::string& url)
{
    HttpRequest request(url);
    request.caFile = testCaFile();
    return request;
}

// nginx serving a temporary folder with a small text file and a 3 MiB binary.
class NginxTransfer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The version file holds 12 characters, which is why the first test expects a
        // content-length of " 12".
        m_folder.write("pc/Selka/0001OrvVerInfo_New.ver", "000100000002");
        // Both files are written before the server starts, so they already exist on the first
        // request.
        m_folder.write("pc/Selka/big.zip", m_big);
        // nginx serves the temporary folder as its root, so the URL path "/pc/Selka/..." maps onto
        // the files written above.
        m_server = std::make_unique<NginxServer>(m_folder.path());
        // A fatal failure in SetUp keeps gtest from running the test body, so no test ever talks
        // to a server that did not start.
        ASSERT_TRUE(m_server->running());
    }

    TempGameFolder m_folder;
    // This is 3,145,728 + 123 = 3,145,851 bytes. It is initialised when the fixture is
    // constructed, before SetUp writes it to disk.
    const std::string m_big = patternedBytes(3 * 1024 * 1024 + 123);
    std::unique_ptr<NginxServer> m_server;
};
} // namespace

TEST_F(NginxTransfer, GetIntoMemoryKeepsBodyStatusAndHeaders)
{
    // nginx serves a static file, so the extra query parameter does not change the body that comes
    // back.
    HttpUrl url(m_server->url("/pc/Selka/0001OrvVerInfo_New.ver"));
    url.addParameter("t", "1700000000");
    HttpRequest request = trustedRequest(url.fullUrl());
    const HttpResponse response = PerformHttpRequest(request);
    // If the transfer fails, the client's message and nginx's error log are printed next to the
    // failed assertion.
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS) << response.error.message << "\n" << m_server->errorLog();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "000100000002");
    // Header names are stored lower-cased, and each value keeps the blank that followed the colon.
    EXPECT_EQ(response.headers.at("content-type"), " text/plain");
    EXPECT_EQ(response.headers.at("content-length"), " 12");
    // The header map keeps only the lower-cased key, so the original casing does not find the
    // entry.
    EXPECT_EQ(response.headers.count("Content-Type"), 0u);
    EXPECT_EQ(response.primaryIp, "127.0.0.1");
    EXPECT_EQ(response.httpVersion, 2); // libcurl's value for HTTP/1.1
    // A single request on a fresh transfer opens exactly one connection.
    EXPECT_EQ(response.connections, 1);
    // Once PerformHttpRequest returns, no transfer is still counted as live.
    EXPECT_EQ(LiveHttpTransfers(), 0);
}

TEST_F(NginxTransfer, GetIntoFileReportsProgressToTheEnd)
{
    HttpRequest request = trustedRequest(m_server->url("/pc/Selka/big.zip"));
    // With an output file set, the body goes to disk and response.body stays empty, as checked
    // below.
    request.outputFile = m_folder.file("SelkaPatch.orp");
    int64_t lastTotal = 0, lastNow = 0;
    bool wentBackwards = false;
    // Records the last total and current byte count, and notes whether the count ever drops. It
    // returns true on every call. The two ignored arguments are the upload counters.
    request.progress = [&](int64_t total, int64_t now, int64_t, int64_t) {
        wentBackwards |= now < lastNow;
        lastTotal = total;
        lastNow = now;
        return true;
    };
    const HttpResponse response = PerformHttpRequest(request);
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS) << response.error.message;
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
    EXPECT_TRUE(m_folder.read("SelkaPatch.orp") == m_big);
    // Both the total and the final count must reach the full 3,145,851 bytes, so the last report
    // comes at the very end of the download.
    EXPECT_EQ(lastTotal, static_cast<int64_t>(m_big.size()));
    EXPECT_EQ(lastNow, static_cast<int64_t>(m_big.size()));
    EXPECT_FALSE(wentBackwards);
}

TEST_F(NginxTransfer, AnExistingOutputFileIsReplacedNotAppendedTo)
{
    // The old file is 5 MiB, larger than the 3 MiB download. If the download were appended, or
    // written over the old file without truncating it, the file read back would be longer than
    // m_big.
    m_folder.write("SelkaPatch.orp", std::string(5 * 1024 * 1024, 'x'));
    HttpRequest request = trustedRequest(m_server->url("/pc/Selka/big.zip"));
    request.outputFile = m_folder.file("SelkaPatch.orp");
    ASSERT_EQ(PerformHttpRequest(request).result, HTTP_RESULT_SUCCESS);
    EXPECT_TRUE(m_folder.read("SelkaPatch.orp") == m_big);
}

TEST_F(NginxTransfer, ResumeAppendsTheRestOfThePartialFile)
{
    // Resuming asks for everything from byte 1,000,003 on. The server then answers 206 with
    // 3,145,851 - 1,000,003 = 2,145,848 bytes, which are appended to the partial file.
    const size_t have = 1000003;
    m_folder.write("SelkaPatch.orp", m_big.substr(0, have));
    HttpRequest request = trustedRequest(m_server->url("/pc/Selka/big.zip"));
    request.outputFile = m_folder.file("SelkaPatch.orp");
    request.resume = true;
    request.range = "0-9"; // ignored when resuming
    const HttpResponse response = PerformHttpRequest(request);
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS) << response.error.message;
    // 206 shows that a range was requested and honoured, even though request.range itself was not
    // used.
    EXPECT_EQ(response.status, 206);
    EXPECT_TRUE(m_folder.read("SelkaPatch.orp") == m_big);
}

TEST_F(NginxTransfer, RangeFetchesOnlyTheAskedBytes)
{
    HttpRequest request = trustedRequest(m_server->url("/pc/Selka/big.zip"));
    // The range is inclusive on both ends, so "100-199" is 100 bytes starting at offset 100.
    request.range = "100-199";
    HttpResponse response = PerformHttpRequest(request);
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS);
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(HttpStatusText(response.status), std::string("206 Partial Content"));
    EXPECT_TRUE(response.body == m_big.substr(100, 100)) << response.body.size();

    // The same request is sent again with an output file, so the range also limits what is written
    // to disk.
    request.outputFile = m_folder.file("part.bin");
    response = PerformHttpRequest(request);
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS);
    EXPECT_TRUE(m_folder.read("part.bin") == m_big.substr(100, 100));
}

TEST_F(NginxTransfer, AMissingFileIsATransferSuccessWithStatus404)
{
    // No file has this name in the folder.
    HttpRequest request = trustedRequest(m_server->url("/pc/Selka/000200000003.zip"));
    const HttpResponse response = PerformHttpRequest(request);
    // The exchange itself completed, so the transfer result is success and the 404 appears only in
    // the status.
    EXPECT_EQ(response.result, HTTP_RESULT_SUCCESS);
    EXPECT_EQ(response.status, 404);
    EXPECT_STREQ(HttpStatusText(response.status), "404 Not Found");
}

TEST_F(NginxTransfer, TransfersOnSeveralThreadsShareOnlyTheGlobalSetUp)
{
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // 6 threads each run 3 rounds, which gives the 18 successes expected below.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                HttpRequest request = trustedRequest(m_server->url("/pc/Selka/big.zip"));
                // Each thread writes its own file, copy0 to copy5, so no two transfers share an
                // output file.
                request.outputFile = m_folder.file("copy" + std::to_string(t));
                const HttpResponse response = PerformHttpRequest(request);
                // A round counts only if the transfer succeeded, the status is 200 and the
                // thread's file matches the source byte for byte.
                if (response.result == HTTP_RESULT_SUCCESS && response.status == 200 &&
                    m_folder.read("copy" + std::to_string(t)) == m_big)
                    ++good;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(good, 18);
    // All 18 transfers have ended by the time the threads are joined.
    EXPECT_EQ(LiveHttpTransfers(), 0);
}

namespace {
// A cpp-httplib server with handlers for what a file server does not do.
class CustomReplies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        httplib::Server& s = m_server.server();
        // This is the final stop of the redirect chain /hop2 -> /hop -> /target.
        s.Get("/target", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("arrived", "text/plain");
        });
        s.Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target"); });
        s.Get("/hop2", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hop"); });
        // 299 is a status the client does not know, and the test below expects it to be stored as
        // 0.
        s.Get("/status299", [](const httplib::Request&, httplib::Response& res) {
            res.status = 299;
            res.set_content("odd", "text/plain");
        });
        s.Get("/html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>notice</p>", "text/html");
            // A custom header, used to check that names are lower-cased no matter how the server
            // spells them.
            res.set_header("X-Patch-Level", "000100000002");
        });
        // Writes back the method, four request headers and the body, one "name=value" line each. A
        // multipart body is replaced by a marker, and each form part gets a "part" line. The tests
        // look up these lines with find.
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            std::string text = "method=" + req.method + "\n";
            for (const char* name : {"X-Token", "Cookie", "Referer", "Content-Type"})
                text += std::string(name) + "=" + req.get_header_value(name) + "\n";
            // For a multipart request, httplib puts the parts in req.files, so the raw body is
            // replaced by "<multipart>" and only the parts are listed.
            text += "body=" + (req.is_multipart_form_data() ? std::string("<multipart>") : req.body) + "\n";
            for (const auto& [name, file] : req.files)
                text += "part " + name + "=" + file.content +
                        (file.filename.empty() ? "" : " file " + file.filename) + "\n";
            res.set_content(text, "text/plain");
        };
        // The echo handler is registered for each method, so every entry of the method table
        // reaches the same handler.
        s.Get("/echo", echo);
        s.Post("/echo", echo);
        s.Put("/echo", echo);
        s.Delete("/echo", echo);
        s.Patch("/echo", echo);
        s.Options("/echo", echo);
        // A fatal failure here skips the test body, as in the nginx fixture.
        ASSERT_TRUE(m_server.start());
    }

    LocalHttpsServer m_server;
};
} // namespace

TEST_F(CustomReplies, RedirectsAreFollowedUnlessSwitchedOff)
{
    HttpRequest request = trustedRequest(m_server.url("/hop2"));
    HttpResponse response = PerformHttpRequest(request);
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS) << response.error.message;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "arrived");
    // /hop2 -> /hop -> /target is two redirects.
    EXPECT_EQ(response.redirects, 2);

    // One allowed redirect is fewer than the two hops, so the transfer fails.
    request.maxRedirects = 1;
    response = PerformHttpRequest(request);
    EXPECT_EQ(response.result, HTTP_RESULT_UNKNOWN_ERROR); // too many redirects

    // With zero allowed, the client does not follow at all and returns /hop2's own 302 answer.
    request.maxRedirects = 0;
    response = PerformHttpRequest(request);
    EXPECT_EQ(response.result, HTTP_RESULT_SUCCESS);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.redirects, 0);
    // The body is whatever the redirect reply carried, not the target's text.
    EXPECT_NE(response.body, "arrived");
}

TEST_F(CustomReplies, AStatusOutsideTheTableIsStoredAsZero)
{
    HttpRequest request = trustedRequest(m_server.url("/status299"));
    const HttpResponse response = PerformHttpRequest(request);
    EXPECT_EQ(response.result, HTTP_RESULT_SUCCESS);
    // 299 is not in the client's status table, so it is stored as 0, which HttpStatusText renders
    // as "UNKNOWN". The body is still delivered.
    EXPECT_EQ(response.status, 0);
    EXPECT_STREQ(HttpStatusText(response.status), "UNKNOWN");
    EXPECT_EQ(response.body, "odd");
}

TEST_F(CustomReplies, HeaderNamesAreLowerCasedAndValuesKeepTheirLeadingBlank)
{
    HttpRequest request = trustedRequest(m_server.url("/html"));
    const HttpResponse response = PerformHttpRequest(request);
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS);
    EXPECT_EQ(response.headers.at("content-type"), " text/html");
    EXPECT_EQ(response.headers.at("x-patch-level"), " 000100000002");
    for (const auto& [name, value] : response.headers) {
        // No header name may contain an upper-case letter, a blank, CR or LF. No value may contain
        // CR or LF.
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ \r\n"), std::string::npos) << name;
        EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << name;
    }
}

TEST_F(CustomReplies, MethodsHeadersCookiesAndRefererReachTheServer)
{
    // Each method value is paired with the name the server should see. The values 0 and 42 are not
    // among the HTTP_METHOD_ constants used here, and both are expected to arrive as GET.
    const std::vector<std::pair<int32_t, std::string>> methods = {
        {0, "GET"},
        {HTTP_METHOD_GET, "GET"},
        {HTTP_METHOD_POST, "POST"},
        {HTTP_METHOD_PUT, "PUT"},
        {HTTP_METHOD_DELETE, "DELETE"},
        {HTTP_METHOD_PATCH, "PATCH"},
        {HTTP_METHOD_OPTIONS, "OPTIONS"},
        {42, "GET"},
    };
    for (const auto& [method, name] : methods) {
        HttpRequest request = trustedRequest(m_server.url("/echo"));
        request.method = method;
        request.headers["X-Token"] = "abc";
        request.cookies = "session=s1";
        // The Referer header is sent exactly as given and checked on the echo line below.
        request.referer = "https://localhost/from";
        // Methods that carry a body get one: without it the server would wait for one.
        if (method == HTTP_METHOD_POST || method == HTTP_METHOD_PUT || method == HTTP_METHOD_PATCH)
            request.body = "level=2";
        const HttpResponse response = PerformHttpRequest(request);
        ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS) << name << " " << response.error.message;
        EXPECT_NE(response.body.find("method=" + name + "\n"), std::string::npos) << response.body;
        EXPECT_NE(response.body.find("X-Token=abc\n"), std::string::npos) << response.body;
        EXPECT_NE(response.body.find("Cookie=session=s1\n"), std::string::npos) << response.body;
        EXPECT_NE(response.body.find("Referer=https://localhost/from\n"), std::string::npos) << response.body;
        // The body line is checked only for the methods that were given a body.
        if (!request.body.empty()) {
            EXPECT_NE(response.body.find("body=level=2\n"), std::string::npos) << response.body;
        }
    }

    // HEAD goes to /html, so the custom header can show that headers arrive even though the body
    // is empty.
    HttpRequest head = trustedRequest(m_server.url("/html"));
    head.method = HTTP_METHOD_HEAD;
    const HttpResponse response = PerformHttpRequest(head);
    EXPECT_EQ(response.result, HTTP_RESULT_SUCCESS);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(response.headers.at("x-patch-level"), " 000100000002");
}

TEST_F(CustomReplies, BodyAndFormPosts)
{
    // A separate temporary folder supplies the file that is uploaded.
    TempGameFolder folder;
    folder.write("upload.txt", "file content");

    HttpRequest form = trustedRequest(m_server.url("/echo"));
    form.method = HTTP_METHOD_POST;
    form.formFields["app_id"] = "7";
    // A form file becomes a multipart part that carries the file's content and its base name,
    // "upload.txt", as the filename.
    form.formFiles["shot"] = folder.file("upload.txt");
    HttpResponse response = PerformHttpRequest(form);
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS) << response.error.message;
    EXPECT_NE(response.body.find("body=<multipart>\n"), std::string::npos) << response.body;
    EXPECT_NE(response.body.find("part app_id=7\n"), std::string::npos) << response.body;
    EXPECT_NE(response.body.find("part shot=file content file upload.txt\n"), std::string::npos)
        << response.body;

    // With a body, the form maps are ignored.
    HttpRequest body = form;
    body.body = "a=1&b=2";
    body.headers["Content-Type"] = "application/x-www-form-urlencoded";
    response = PerformHttpRequest(body);
    ASSERT_EQ(response.result, HTTP_RESULT_SUCCESS);
    EXPECT_NE(response.body.find("body=a=1&b=2\n"), std::string::npos) << response.body;
    // No "part" line appears, so the body was sent instead of the form.
    EXPECT_EQ(response.body.find("part "), std::string::npos) << response.body;
    // A header set by the caller replaces any Content-Type the client would choose for the body.
    EXPECT_NE(response.body.find("Content-Type=application/x-www-form-urlencoded\n"), std::string::npos);
}

TEST(HttpRedirect, FromHttpsToAnotherSchemeIsRefused)
{
    LocalHttpsServer plain(""); // speaks plain HTTP
    plain.server().Get("/patch.zip", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("unverified bytes", "application/zip");
    });
    ASSERT_TRUE(plain.start());
    LocalHttpsServer secure;
    // The URL of the plain server. The secure server redirects to it.
    const std::string downgrade = plain.url("/patch.zip");
    secure.server().Get(
        "/patch.zip", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(downgrade); });
    ASSERT_TRUE(secure.start());

    HttpRequest request = trustedRequest(secure.url("/patch.zip"));
    HttpResponse response = PerformHttpRequest(request);
    EXPECT_NE(response.result, HTTP_RESULT_SUCCESS);
    // The redirect is refused with UnsupportedProtocol, and nothing from the plain server reaches
    // the body.
    EXPECT_EQ(response.error.code, network::ErrorCode::UnsupportedProtocol);
    EXPECT_TRUE(response.body.empty());

    // The setting is what refuses it: switched off, the same redirect is followed.
    request.httpsRedirectsOnly = false;
    response = PerformHttpRequest(request);
    EXPECT_EQ(response.result, HTTP_RESULT_SUCCESS);
    EXPECT_EQ(response.body, "unverified bytes");
}
