// Fixtures that run the outside stand-ins for a test: the SDK web service sandbox (sdk-sandbox)
// on an ephemeral loopback port with HTTPS from the test CA, and the game box (gamebox-standin).
// Each instance owns its process, database and log in a temporary folder and stops the process
// when it goes away, so tests stay independent under parallel ctest.
//
//     SandboxServer sandbox;                 // HTTPS, app id 1001, secret "fixture-secret"
//     ASSERT_TRUE(sandbox.start()) << sandbox.error();
//     sandbox.writeSdkSettings(workDir);     // the SDK under test now talks to the sandbox
//     QJsonObject r = sandbox.post("oauth2/login", {{"app_id", "1001"}, ...}); // signed
#pragma once

#include <QJsonObject>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QProcess;
class QTemporaryDir;

struct SandboxConfig
{
    std::string appId = "1001";
    std::string appSecret = "fixture-secret";
    bool tls = true;
    bool demo = false;
    std::vector<std::string> extraArgs; // any other sdk-sandbox option, e.g. {"--no-captcha"}
};

class SandboxServer
{
public:
    using Fields = std::map<std::string, std::string>;

    explicit SandboxServer(SandboxConfig config = {});
    ~SandboxServer();
    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;

    // Starts the program and waits until it reports its port (up to a minute).
    bool start();
    void stop();
    const std::string& error() const { return m_error; }

    const SandboxConfig& config() const { return m_config; }
    int port() const { return m_port; }
    // "https://127.0.0.1:PORT" (no trailing slash); the service paths go below "/".
    std::string root() const;
    std::string caFile() const;
    std::string databaseFile() const;
    std::string logText() const;

    // The override file the SDK reads from its working folder: INI group "Section", key "sdkParam",
    // Base64 of this JSON ({"appId", "appSecret", "serviceRoot", "caFile"} plus `extra`).
    QJsonObject sdkSettingsJson(const QJsonObject& extra = {}) const;
    void writeSdkSettings(const std::string& folder, const QJsonObject& extra = {}) const;

    // A form post signed the way the SDK signs (upper-case MD5 of the secret and the fields in name
    // order over the values as they are; body in name order, names and values percent-encoded). The
    // reply object, or {"code": -10, "msg": why} when there was no JSON reply.
    QJsonObject post(const std::string& path, const Fields& fields) const;
    QJsonObject postBody(const std::string& path, const std::string& body) const;
    static std::string signatureOf(const Fields& fields, const std::string& secret);
    static std::string signedBody(const Fields& fields, const std::string& secret);

    // Test-only endpoints of the sandbox (/__sandbox/...).
    QJsonObject testGet(const std::string& endpoint, const Fields& query = {}) const;
    QJsonObject testPost(const std::string& endpoint, const Fields& query = {}) const;
    std::string lastCode(const std::string& phoneOrEmail) const;
    std::string captchaAnswer(const std::string& uuid) const;
    bool markPaid(const std::string& orderId) const;
    // The status ("paid", ...) of the order whose QR code was asked for first; empty when no code
    // was asked for.
    std::string firstQrOrderStatus() const;
    // `body`: the reply of the "reply" mode.
    bool setFault(const std::string& path, const std::string& mode, const std::string& body = {}) const;
    // Creates an account with a typed password; returns its user id, empty on failure.
    std::string addAccount(const std::string& username, const std::string& password,
                           const std::string& phone = {}, const std::string& email = {}) const;

    // GET of any path; status -1 when the transfer failed.
    struct Fetched
    {
        int status = -1;
        std::string body;
        std::string contentType;
    };
    Fetched get(const std::string& pathAndQuery) const;

private:
    SandboxConfig m_config;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    std::string m_error;
};

// The game box stand-in on an ephemeral loopback port.
class GameBoxProcess
{
public:
    GameBoxProcess();
    ~GameBoxProcess();
    GameBoxProcess(const GameBoxProcess&) = delete;
    GameBoxProcess& operator=(const GameBoxProcess&) = delete;

    // gamebox-standin options besides --port, e.g. {"--token", "t1", "--pid", "42"}.
    bool start(const std::vector<std::string>& args = {}, int port = 0);
    void stop();
    int port() const { return m_port; }
    const std::string& error() const { return m_error; }
    // Next line of its standard output ("greeting {...}", "sent token frame ...", "closed 1000"),
    // empty when none came within the time.
    std::string readLine(int timeoutMs = 5000);

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    std::string m_error;
};
