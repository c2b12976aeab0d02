/*
 * Runs sdk-sandbox and gamebox-standin as child processes, learning each one's port from the first
 * line it prints, and talks to the sandbox through cpp-httplib. SandboxServer::start builds the
 * command line and sends the tool's standard error to a log in a fresh temporary folder. Each
 * request opens its own client that verifies against the test CA, and each reply becomes a JSON
 * object, with code -10 for a failed transfer or a non-JSON body. Both fixtures stop their process
 * on destruction, asking first and killing after five seconds.
 */
#include "tests/support/SandboxServer.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

namespace {

std::string toolPath(const char* name)
{
    return std::string(SELKA_TOOLS_DIR) + "/" + name;
}

QStringList toQt(const std::vector<std::string>& args)
{
    QStringList list;
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    return list;
}

// Reads one line from the process's standard output within the deadline.
bool readLineFrom(QProcess& process, int timeoutMs, std::string& line)
{
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine()) {
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        // On timeout, or once the child has exited, one last check catches a line that arrived in
        // between; otherwise it returns false and `line` stays untouched.
        if (left <= 0 || process.state() == QProcess::NotRunning)
            return process.canReadLine() ? (line = process.readLine().trimmed().toStdString(), true) : false;
        // Keep the caller's own sockets moving (a websocket client in the test, the SDK under test)
        // while waiting for the child's next line.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Waiting in slices of at most 20 ms keeps the event loop serviced often while still
        // sleeping when the child is quiet.
        process.waitForReadyRead(std::min(left, 20));
    }
    line = process.readLine().trimmed().toStdString();
    return true;
}

// Starts a stand-in whose first output line is its port; 0 when it does not come up. An
// instrumented stand-in on a loaded machine may take many seconds for that.
int startAndReadPort(QProcess& process, const char* tool, const std::vector<std::string>& args)
{
    constexpr int kStartMs = 60000;
    process.start(QString::fromStdString(toolPath(tool)), toQt(args));
    std::string line;
    if (!process.waitForStarted(kStartMs) || !readLineFrom(process, kStartMs, line))
        return 0;
    // The leading "0" makes an empty line parse as 0, and a line such as "-5" stops parsing after
    // that "0", so only a positive number counts as a port.
    const int port = std::stoi("0" + line);
    return port > 0 ? port : 0;
}

// Asks a stand-in to end, and makes sure it has.
void stopProcess(std::unique_ptr<QProcess>& process)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        // terminate() only asks; kill() follows when the child has not exited within five seconds.
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

std::string queryString(const SandboxServer::Fields& query)
{
    std::string text;
    for (const auto& [name, value] : query) {
        // std::map iterates in name order, so the query is always sorted; the first pair gets '?'
        // and the rest '&'. Example: {{"b","2"},{"a","1"}} gives "?a=1&b=2".
        text += text.empty() ? '?' : '&';
        text += httplib::detail::encode_query_param(name) + '=' + httplib::detail::encode_query_param(value);
    }
    return text;
}

} // namespace

SandboxServer::SandboxServer(SandboxConfig config) : m_config(std::move(config)) {}

SandboxServer::~SandboxServer()
{
    stop();
}

bool SandboxServer::start()
{
    // Each start replaces the previous folder, which QTemporaryDir removes on destruction, so the
    // sandbox begins with an empty database.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = "no temporary folder";
        return false;
    }
    // Port 0 lets the tool choose; databaseFile() already points into the new folder here.
    std::vector<std::string> args = {"--listen",     "127.0.0.1:0",      "--app-id", m_config.appId,
                                     "--app-secret", m_config.appSecret, "--db",     databaseFile()};
    if (m_config.tls) {
        args.insert(args.end(), {"--cert", std::string(SELKA_TEST_CERT_DIR) + "/server.pem", "--key",
                                 std::string(SELKA_TEST_CERT_DIR) + "/server.key"});
    }
    if (m_config.demo)
        args.push_back("--demo");
    args.insert(args.end(), m_config.extraArgs.begin(), m_config.extraArgs.end());

    m_process = std::make_unique<QProcess>();
    // Standard error goes to sandbox.log, so standard output carries only the port line and the
    // log can be quoted in error().
    m_process->setStandardErrorFile(m_dir->filePath("sandbox.log"));
    m_port = startAndReadPort(*m_process, "sdk-sandbox", args);
    if (m_port == 0) {
        m_error = "sdk-sandbox did not start: " + logText();
        // Stopping makes sure a child that started but printed no port does not outlive the
        // failure.
        stop();
        return false;
    }
    return true;
}

void SandboxServer::stop()
{
    stopProcess(m_process);
}

std::string SandboxServer::root() const
{
    return std::string(m_config.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::string SandboxServer::caFile() const
{
    return std::string(SELKA_TEST_CERT_DIR) + "/ca.pem";
}

std::string SandboxServer::databaseFile() const
{
    return m_dir ? m_dir->filePath("sandbox.db").toStdString() : std::string();
}

std::string SandboxServer::logText() const
{
    if (!m_dir)
        return {};
    QFile file(m_dir->filePath("sandbox.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

QJsonObject SandboxServer::sdkSettingsJson(const QJsonObject& extra) const
{
    QJsonObject json{{"appId", QString::fromStdString(m_config.appId)},
                     {"appSecret", QString::fromStdString(m_config.appSecret)},
                     {"serviceRoot", QString::fromStdString(root())},
                     {"caFile", QString::fromStdString(caFile())}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json[it.key()] = it.value();
    return json;
}

void SandboxServer::writeSdkSettings(const std::string& folder, const QJsonObject& extra) const
{
    QSettings ini(QString::fromStdString(folder) + "/sdkSettings.ini", QSettings::IniFormat);
    // QSettings stores the key "Section/sdkParam" as key sdkParam in INI group [Section]; the
    // value is the Base64 of the compact JSON.
    ini.setValue(
        "Section/sdkParam",
        QString::fromLatin1(QJsonDocument(sdkSettingsJson(extra)).toJson(QJsonDocument::Compact).toBase64()));
    // The file is written before returning, so an SDK started right after sees it.
    ini.sync();
}

std::string SandboxServer::signatureOf(const Fields& fields, const std::string& secret)
{
    // The text is the secret followed by each name and value with no separators, in name order,
    // with any field named "sign" left out. Example: secret "s" and fields {b:"2", a:"1"} hash the
    // text "sa1b2".
    std::string text = secret;
    for (const auto& [name, value] : fields)
        if (name != "sign")
            text += name + value;
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

std::string SandboxServer::signedBody(const Fields& fields, const std::string& secret)
{
    Fields all = fields;
    // A caller-supplied "sign" is replaced; the signature ignores it, so the result is the same
    // either way.
    all["sign"] = signatureOf(fields, secret);
    std::string body;
    // Qt's percent-encoding: RFC 3986 unreserved characters kept, every other UTF-8 byte as %XX.
    auto encoded = [](const std::string& text) {
        return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
    };
    // Pairs follow name order, so "sign" sits among the others alphabetically; a value "a b" is
    // sent as "a%20b".
    for (const auto& [name, value] : all)
        body += (body.empty() ? "" : "&") + encoded(name) + "=" + encoded(value);
    return body;
}

namespace {

std::unique_ptr<httplib::Client> clientFor(const SandboxServer& server)
{
    auto client = std::make_unique<httplib::Client>(server.root());
    client->set_ca_cert_path(server.caFile().c_str());
    client->enable_server_certificate_verification(true);
    client->set_read_timeout(20, 0);
    return client;
}

QJsonObject replyObject(const httplib::Result& result)
{
    if (!result)
        return QJsonObject{
            {"code", -10},
            {"msg", QString::fromStdString("transport: " + httplib::to_string(result.error()))}};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result->body), &error);
    // Only the first 200 characters of a non-JSON body are kept for the message.
    if (error.error != QJsonParseError::NoError)
        return QJsonObject{{"code", -10},
                           {"msg", QString::fromStdString("not JSON: " + result->body.substr(0, 200))}};
    // A JSON array parses without error but yields an empty object here.
    return document.object();
}

} // namespace

QJsonObject SandboxServer::post(const std::string& path, const Fields& fields) const
{
    return postBody(path, signedBody(fields, m_config.appSecret));
}

QJsonObject SandboxServer::postBody(const std::string& path, const std::string& body) const
{
    return replyObject(
        clientFor(*this)->Post(("/" + path).c_str(), body, "application/x-www-form-urlencoded"));
}

QJsonObject SandboxServer::testGet(const std::string& endpoint, const Fields& query) const
{
    return replyObject(clientFor(*this)->Get(("/__sandbox/" + endpoint + queryString(query)).c_str()));
}

QJsonObject SandboxServer::testPost(const std::string& endpoint, const Fields& query) const
{
    // The arguments travel in the query string; the form body is always the same single field.
    return replyObject(clientFor(*this)->Post(("/__sandbox/" + endpoint + queryString(query)).c_str(), "x=1",
                                              "application/x-www-form-urlencoded"));
}

std::string SandboxServer::lastCode(const std::string& phoneOrEmail) const
{
    // Takes the code of the first entry the sandbox lists for the target; empty when it lists
    // none.
    const QJsonArray codes = testGet("codes", {{"target", phoneOrEmail}}).value("codes").toArray();
    return codes.isEmpty() ? std::string() : codes.first().toObject().value("code").toString().toStdString();
}

std::string SandboxServer::captchaAnswer(const std::string& uuid) const
{
    return testGet("captcha", {{"uuid", uuid}}).value("answer").toString().toStdString();
}

bool SandboxServer::markPaid(const std::string& orderId) const
{
    return testPost("markPaid", {{"order_id", orderId}}).value("success").toBool();
}

std::string SandboxServer::firstQrOrderStatus() const
{
    // Takes the body of the earliest recorded pay/QrCodePay request, pulls its order_id out of the
    // form text, then asks the sandbox for that order.
    const QJsonArray codes = testGet("requests", {{"path", "pay/QrCodePay"}}).value("requests").toArray();
    const QString body = codes.isEmpty() ? QString() : codes[0].toObject().value("body").toString();
    const QRegularExpressionMatch orderId = QRegularExpression("order_id=([A-Za-z0-9]+)").match(body);
    // No recorded request, or a body with no alphanumeric order_id, gives an empty status.
    if (!orderId.hasMatch())
        return {};
    return testGet("order", {{"order_id", orderId.captured(1).toStdString()}})
        .value("status")
        .toString()
        .toStdString();
}

bool SandboxServer::setFault(const std::string& path, const std::string& mode, const std::string& body) const
{
    // The three settings go as query parameters; an empty `body` is still sent as "body=".
    return testPost("fault", {{"path", path}, {"mode", mode}, {"body", body}}).value("success").toBool();
}

std::string SandboxServer::addAccount(const std::string& username, const std::string& password,
                                      const std::string& phone, const std::string& email) const
{
    // The user id is read as a string, so a numeric id in the reply reads as empty.
    return testPost("account",
                    {{"username", username}, {"password", password}, {"phone", phone}, {"email", email}})
        .value("user_id")
        .toString()
        .toStdString();
}

SandboxServer::Fetched SandboxServer::get(const std::string& pathAndQuery) const
{
    Fetched fetched;
    // A failed transfer leaves status at -1 with body and type empty; an HTTP error status is
    // still reported with its body.
    if (auto result = clientFor(*this)->Get(pathAndQuery.c_str())) {
        fetched.status = result->status;
        fetched.body = result->body;
        fetched.contentType = result->get_header_value("Content-Type");
    }
    return fetched;
}

GameBoxProcess::GameBoxProcess() = default;

GameBoxProcess::~GameBoxProcess()
{
    stop();
}

bool GameBoxProcess::start(const std::vector<std::string>& args, int port)
{
    std::vector<std::string> all = {"--port", std::to_string(port)};
    all.insert(all.end(), args.begin(), args.end());
    m_process = std::make_unique<QProcess>();
    // Its standard error passes straight to the test's own, leaving standard output for the port
    // and the lines readLine() returns.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_port = startAndReadPort(*m_process, "gamebox-standin", all);
    if (m_port == 0) {
        m_error = "gamebox-standin did not start";
        stop();
        return false;
    }
    return true;
}

void GameBoxProcess::stop()
{
    stopProcess(m_process);
}

std::string GameBoxProcess::readLine(int timeoutMs)
{
    std::string line;
    return m_process && readLineFrom(*m_process, timeoutMs, line) ? line : std::string();
}
