// What one hostile or careless client can do to the sandbox: bodies of very many fields, huge
// bodies, long paths and Host headers, connections that sit idle or never speak, and requests
// without the fields a handler reads.
#include "outside/sdkservice/RequestSigning.h"
#include "tests/support/SandboxServer.h"

#include <httplib.h>

#include <QJsonArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Fields = SandboxServer::Fields;
using sandbox::readSignedBody;
using sandbox::SignedRequest;

// `count` fields with ascending names ("f000000=v&f000001=v&..."), optionally ending in a sign.
std::string manyFields(size_t count, const std::string& sign = {})
{
    std::string body;
    char name[24];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "f%06zu", i);
        body += (body.empty() ? "" : "&") + std::string(name) + "=v";
    }
    if (!sign.empty())
        body += "&sign=" + sign;
    return body;
}

TEST(RequestSigningLimits, HostileBodiesAreReadInBoundedWork)
{
    // 100,000 fields used to recurse once per '&' and overflow the stack; 10,000 fields with a
    // wrong signature used to keep thousands of copies of the field list and hash each.
    const SignedRequest unsigned_ = readSignedBody(manyFields(100000), "s");
    EXPECT_FALSE(unsigned_.hasSign);
    EXPECT_EQ(unsigned_.fields.size(), 100000u);

    const SignedRequest wrong = readSignedBody(manyFields(10000, std::string(32, 'A')), "s");
    EXPECT_TRUE(wrong.hasSign);
    EXPECT_FALSE(wrong.signatureOk);
    EXPECT_EQ(wrong.fields.size(), 10000u);

    // Equal names: one field, the repetition named.
    std::string same = "a=1";
    for (int i = 0; i < 100000; ++i)
        same += "&a=1";
    const SignedRequest repeated = readSignedBody(same, "s");
    EXPECT_EQ(repeated.fields, (sandbox::FieldMap{{"a", "1"}}));
    EXPECT_EQ(repeated.repeated, "a");
}

TEST(RequestSigningLimits, ValuesFullOfSeparatorsReadBackSigned)
{
    // Values holding '&' and '=' in several fields: encoded, each reads back as it was signed.
    const std::vector<sandbox::FieldMap> cases = {
        {{"a", "1&b=2&c=3"}, {"d", "4"}},
        {{"a", "1"}, {"b", "2&c=3"}, {"d", "4&e=5&f=6&g=7"}},
        {{"a", "&b=&c=&d=&e=&f=&g=&h="}, {"i", ""}},
        {{"app_id", "1&imei=x"}, {"imei", "y&j=z"}, {"k", "&&&"}},
    };
    for (const auto& fields : cases) {
        const std::string body = sandbox::signedBody(fields, "secret");
        SCOPED_TRACE(body);
        const SignedRequest read = readSignedBody(body, "secret");
        EXPECT_TRUE(read.signatureOk);
        EXPECT_EQ(read.fields, fields);
    }
}

// A plain TCP connection to the sandbox that never sends a byte.
class SilentConnection
{
public:
    explicit SilentConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentConnection() { ::close(m_fd); }
    SilentConnection(const SilentConnection&) = delete;
    SilentConnection& operator=(const SilentConnection&) = delete;
    bool connected() const { return m_connected; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

class SandboxLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sandbox.start()) << sandbox.error(); }

    // A client that gives up well before an idle connection of the sandbox would time out.
    std::unique_ptr<httplib::Client> client(bool keepAlive = false) const
    {
        auto c = std::make_unique<httplib::Client>(sandbox.root());
        c->set_ca_cert_path(sandbox.caFile().c_str());
        c->enable_server_certificate_verification(true);
        c->set_connection_timeout(10, 0);
        c->set_read_timeout(10, 0);
        c->set_keep_alive(keepAlive);
        return c;
    }

    bool stillAnswers() const
    {
        const QJsonObject reply = sandbox.post("internal/config", {{"app_id", "1001"}});
        return reply.value("code").toInt() != -10;
    }

    // Lenient mode: requests need only the fields a check reads.
    SandboxServer sandbox{{"1001", "fixture-secret", true, false, {"--lenient"}}};
};

TEST_F(SandboxLimitsTest, LenientModeReadsAMissingFieldAsEmpty)
{
    // oauth2/login without username and password: a refusal, not an internal error.
    const QJsonObject reply = sandbox.post("oauth2/login", {{"app_id", "1001"}, {"login_type", "1"}});
    EXPECT_FALSE(reply.value("success").toBool());
    EXPECT_NE(reply.value("code").toInt(), 500) << reply.value("msg").toString().toStdString();
    EXPECT_NE(reply.value("code").toInt(), -10) << reply.value("msg").toString().toStdString();
}

TEST_F(SandboxLimitsTest, HugeBodiesAreRefusedAndTheServiceLives)
{
    // 100,000 unsigned fields in a body that is not form-encoded (which the server library would
    // cap on its own): read in one pass, refused for the missing signature.
    const auto many = client()->Post("/internal/config", manyFields(100000), "application/json");
    ASSERT_TRUE(many) << httplib::to_string(many.error());
    EXPECT_NE(many->body.find("缺少签名"), std::string::npos) << many->body.substr(0, 200);

    // Above the body limit: refused without being kept.
    const auto huge = client()->Post("/internal/config", std::string(3 * 1024 * 1024, 'x'), "text/plain");
    ASSERT_TRUE(huge) << httplib::to_string(huge.error());
    EXPECT_EQ(huge->status, 413);
    EXPECT_TRUE(stillAnswers());
}

TEST_F(SandboxLimitsTest, LongPathsAndHostHeadersAreAnswered)
{
    // The server library answers 414 above 8 KiB on its own; just below that used to overflow the
    // stack of a sanitized build in the regular expressions that matched the path.
    const std::string longPath = "/" + std::string(8000, 'a') + "/vqlogin/images/pc_logo.png";
    // (No body: the service answers before any body and closes the connection.)
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        const auto result = std::string(method) == "GET"
                                ? client()->Get(longPath.c_str())
                                : client()->Post(longPath.c_str(), "", "application/x-www-form-urlencoded");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 414);
    }

    // A QR-code image puts the Host header into the address it encodes, when it has a host's shape.
    // The server library refuses header lines above 8 KiB; just below that used to overflow the
    // stack of a sanitized build in the regular expression that checked the shape.
    const std::string userId = sandbox.addAccount("hoster", "hoster-pw");
    const QJsonObject token = sandbox.testPost("token", {{"username", "hoster"}});
    const QJsonObject order = sandbox.post(
        "PayMulti/createOrder", {{"access_token", token.value("access_token").toString().toStdString()},
                                 {"user_id", userId},
                                 {"order_type", "order_type"},
                                 {"gateway", "1"},
                                 {"product_id", "gem60"}});
    ASSERT_TRUE(order.value("success").toBool()) << order.value("msg").toString().toStdString();
    const std::string orderId = order.value("data").toObject().value("order_id").toString().toStdString();
    const std::string qrPath = "/qr/" + orderId + "/1.png";
    for (const std::string& host : {std::string("example.com"), std::string(8000, 'h'),
                                    "[" + std::string(8000, ':') + "]", "h:" + std::string(8000, '1')}) {
        const auto png = client()->Get(qrPath.c_str(), {{"Host", host}});
        ASSERT_TRUE(png) << httplib::to_string(png.error());
        EXPECT_EQ(png->status, 200) << host.size();
    }
    EXPECT_TRUE(stillAnswers());
}

TEST_F(SandboxLimitsTest, IdleAndSilentConnectionsLeaveRoomForOthers)
{
    // Kept-alive connections that went quiet after one request each...
    std::vector<std::unique_ptr<httplib::Client>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(client(true));
        const auto result = idle.back()->Get("/");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
    }
    // ...and connections that never start their TLS handshake.
    std::vector<std::unique_ptr<SilentConnection>> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(std::make_unique<SilentConnection>(sandbox.port()));
        ASSERT_TRUE(silent.back()->connected());
    }
    const auto answered =
        client()->Post("/internal/config", SandboxServer::signedBody({{"app_id", "1001"}}, "fixture-secret"),
                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(answered) << httplib::to_string(answered.error());
    EXPECT_NE(answered->body.find("\"success\":true"), std::string::npos) << answered->body;
}

} // namespace
