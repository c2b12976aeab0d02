/*
 * Runs the sandbox web service on an httplib server. bind opens the SQLite store, seeds accounts,
 * creates a plain or TLS server, sets limits and registers one catch-all POST handler and one
 * catch-all GET handler; run then blocks while serving. Every POST goes through handleApi, which
 * maps the path's tail to an endpoint, parses and checks the signed body, records it, and lets a
 * configured fault delay or replace the reply. It then validates the fields and app_id before
 * calling the endpoint's handler. The constructor defines the endpoints, but the store and server
 * exist only after bind, so bind must come before run.
 */
#include "outside/sdkservice/SandboxService.h"

#include "outside/sdkservice/FaultModes.h"
#include "outside/sdkservice/RequestShape.h"
#include "outside/sdkservice/RequestSigning.h"
#include "outside/sdkservice/SandboxLog.h"
#include "outside/sdkservice/SandboxServiceImpl.h"
#include "outside/sdkservice/SandboxStore.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace sandbox {

// Converts UTF-8 text to a QString for the JSON replies.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string toJson(const QJsonObject& object)
{
    // Compact form, so each reply is a single line with no spaces between members.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject okReply(const QString& msg, const QJsonObject& data)
{
    // Every successful reply carries code 200, and data is added only when it is non-empty:
    // okReply("done") gives {"success":true,"msg":"done","code":200}.
    QJsonObject reply{{"success", true}, {"msg", msg}, {"code", 200}};
    if (!data.isEmpty())
        reply["data"] = data;
    return reply;
}

QJsonObject failReply(const QString& msg, int code)
{
    // The code goes only into the body. handleApi sends such replies with HTTP 200, while
    // applyFault's HttpErrorJson case uses the same number as the HTTP status too.
    return QJsonObject{{"success", false}, {"msg", msg}, {"code", code}};
}

std::string htmlEscape(const std::string& text)
{
    // Escapes the five characters that are special in HTML text and attribute values; every other
    // byte, UTF-8 included, is copied unchanged.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size check comes first so the offset cannot wrap: endsWith("/a/login", "/login") is
    // true, and endsWith("in", "/login") is false without comparing.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

namespace {

// Finds the accepted socket behind a plain-HTTP request by its two addresses; HTTPS requests
// carry their SSL object, which knows its descriptor.
int socketOf(const httplib::Request& req)
{
    // For HTTPS the SSL object gives the descriptor directly; the /proc scan below is used only
    // for plain HTTP and relies on Linux's /proc.
    if (req.ssl)
        return SSL_get_fd(req.ssl);
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        // Non-numeric entries such as "." and ".." parse to 0, so they are skipped along with the
        // standard streams.
        if (fd <= 2)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // Descriptors that are not connected sockets fail one of these calls and are passed over.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        auto portOf = [](const sockaddr_storage& a) {
            return a.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port)
                                          : ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
        };
        // Only ports are compared, not addresses, and the first descriptor whose local and peer
        // ports both match is taken.
        if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
            found = fd;
            break;
        }
    }
    // Returns -1 when /proc cannot be opened or no socket matches.
    closedir(dir);
    return found;
}

// What one client can hold: a connection that sends nothing for kReadTimeoutSeconds (in its
// TLS handshake, headers or body) is closed, an idle kept-alive connection after
// kKeepAliveSeconds, a body above kMaxBody is refused, and the pool has room for many
// clients at once (each connection holds a worker for as long as it lasts). A busy client
// machine may pause for seconds between the steps of a handshake; the silence allowed is that
// of a common web server's defaults (nginx: 60 s), so such a client is served, not cut off.
constexpr int kReadTimeoutSeconds = 60;
constexpr int kKeepAliveSeconds = 5;
constexpr size_t kWorkers = 64;
constexpr size_t kMaxBody = 1024 * 1024;
// The library matches every route pattern against the path by a recursive regular
// expression; longer paths are refused before any pattern sees them.
constexpr size_t kMaxPath = 1024;

} // namespace

// Faults from the options are loaded and the endpoint table is filled here, before bind creates
// any server.
SandboxService::Impl::Impl(const SandboxOptions& o, SandboxLog& l) : options(o), log(l)
{
    for (const auto& [route, fault] : options.faults)
        faults.set(route, fault);
    defineEndpoints();
}

void SandboxService::Impl::limitResources()
{
    // Each server gets a pool of kWorkers threads, so handlers run concurrently and share the
    // store, the fault table and the request record.
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server->set_read_timeout(kReadTimeoutSeconds, 0);
    server->set_write_timeout(kReadTimeoutSeconds, 0);
    // A client polling every few seconds keeps its connection.
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    server->set_payload_max_length(kMaxBody);
    // A reply goes out in several writes; without this each waits for the client's delayed
    // acknowledgement of the previous one, some 40 ms per request on loopback.
    server->set_tcp_nodelay(true);
    // Runs before route matching, so an overlong path never reaches the regex patterns; returning
    // Unhandled lets normal routing continue.
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.path.size() <= kMaxPath)
            return httplib::Server::HandlerResponse::Unhandled;
        log.line(req.method + " of a path of " + std::to_string(req.path.size()) + " bytes -> 414");
        res.status = 414;
        res.set_content("path too long\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
}

std::string SandboxService::Impl::publicRoot(const httplib::Request& req) const
{
    std::string host = req.get_header_value("Host");
    if (!isHostHeader(host))
        host = options.host + ':' + std::to_string(req.local_port);
    return std::string(options.tls() ? "https://" : "http://") + host;
}

void SandboxService::Impl::record(const std::string& route, const std::string& body, bool signatureOk)
{
    // Worker threads record concurrently, so the deque is locked. Only the latest 2000 requests
    // are kept, and the oldest are dropped first.
    std::lock_guard<std::mutex> lock(recordMutex);
    recorded.push_back({SandboxStore::nowMs(), route, body, signatureOk});
    while (recorded.size() > 2000)
        recorded.pop_front();
}

void SandboxService::Impl::sendJson(httplib::Response& res, const QJsonObject& object, int status)
{
    res.status = status;
    res.set_content(toJson(object), "application/json; charset=utf-8");
}

// Applies the fault of a route. Returns true when the fault replaced the reply.
bool SandboxService::Impl::applyFault(const std::string& route, const httplib::Request& req,
                                      httplib::Response& res)
{
    const Fault fault = faults.take(route);
    switch (fault.kind) {
    case Fault::Kind::None:
        return false;
    case Fault::Kind::Slow:
        log.line("fault slow " + std::to_string(fault.delayMs) + " ms on " + route);
        // Sleeps on the worker thread for the delay, then lets the normal reply go ahead.
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        return false;
    case Fault::Kind::NonJson:
        log.line("fault nonjson on " + route);
        // Status 200 with an HTML body, so only the content shows the client that it got no JSON.
        res.status = 200;
        res.set_content("<html><body>502 Bad Gateway (sandbox fault)</body></html>", "text/html");
        return true;
    case Fault::Kind::HttpErrorJson:
        log.line("fault http-error-json " + std::to_string(fault.status) + " on " + route);
        sendJson(res, failReply(QStringLiteral("服务器繁忙，请稍后再试"), fault.status), fault.status);
        return true;
    case Fault::Kind::HttpErrorPlain:
        log.line("fault http-error " + std::to_string(fault.status) + " on " + route);
        res.status = fault.status;
        res.set_content("sandbox fault: HTTP " + std::to_string(fault.status) + "\n", "text/plain");
        return true;
    case Fault::Kind::Drop: {
        const int fd = socketOf(req);
        log.line("fault drop on " + route + (fd < 0 ? " (socket not found)" : ""));
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        res.status = 500;
        return true;
    }
    case Fault::Kind::Reply:
        log.line("fault reply on " + route);
        res.status = 200;
        // The configured body is sent as it is with status 200, and nothing checks that it is
        // JSON.
        res.set_content(fault.body, "application/json; charset=utf-8");
        return true;
    }
    // Reached only for a kind value outside the enumerators.
    return false;
}

// Endpoints are tried in the map's key order and the first match wins. Because the test includes
// the leading slash, "/api/xoauth2/login" does not match "oauth2/login".
std::string SandboxService::Impl::routeOf(const std::string& path) const
{
    // The SDK appends its paths to a base URL whose path part is a deployment choice, so any
    // prefix is accepted: "/api/v2/oauth2/login" is "oauth2/login".
    for (const auto& [name, endpoint] : endpoints)
        if (path == "/" + name || endsWith(path, "/" + name))
            return name;
    return {};
}

void SandboxService::Impl::handleApi(const httplib::Request& req, httplib::Response& res)
{
    const std::string route = routeOf(req.path);
    if (route.empty()) {
        // Unknown routes get a 404 before the body is parsed or recorded.
        log.line("POST " + req.path + " -> 404");
        sendJson(res, failReply(QStringLiteral("接口不存在"), 404), 404);
        return;
    }
    const Endpoint& endpoint = endpoints.at(route);
    const SignedRequest request = readSignedBody(req.body, options.appSecret);
    // Recording comes before the fault, so requests whose replies a fault replaced or dropped
    // still appear in the record with their signature result.
    record(route, req.body, request.signatureOk);
    if (applyFault(route, req, res))
        return;

    QJsonObject reply;
    // The checks run in a fixed order and the first failure decides the reply: missing sign, then
    // bad sign (both 1001), repeated field, then field problems (both 1002), then a foreign app_id
    // (1003). An absent app_id is not rejected here.
    if (!request.hasSign)
        reply = failReply(QStringLiteral("缺少签名"), 1001);
    else if (!request.signatureOk)
        reply = failReply(QStringLiteral("签名错误"), 1001);
    else if (!request.repeated.empty())
        reply = failReply(q("sandbox: repeated field " + request.repeated), 1002);
    else if (const std::string problem = fieldProblem(endpoint, request.fields); !problem.empty())
        reply = failReply(q(problem), 1002);
    else if (request.fields.count("app_id") && request.fields.at("app_id") != options.appId)
        reply = failReply(QStringLiteral("应用不存在"), 1003);
    else {
        // A handler exception becomes code 500 in the body and is logged with its route.
        try {
            reply = endpoint.handler(withMissingAsEmpty(endpoint, request.fields), req);
        } catch (const std::exception& e) {
            log.line(std::string("error in ") + route + ": " + e.what());
            reply = failReply(QStringLiteral("服务器内部错误"), 500);
        }
    }
    if (endpoint.roleReport)
        reply["messsage"] = reply.value("msg");
    log.line("POST " + route + " [" + SandboxLog::describeFields(request.fields) +
             "] -> success=" + (reply.value("success").toBool() ? "true" : "false") +
             " msg=" + reply.value("msg").toString().toStdString());
    // Every reply that no fault replaced, failures included, goes out with HTTP status 200.
    sendJson(res, reply);
}

// In lenient mode a request may lack required fields; the handlers read them as empty.
// (Optional fields stay absent: handlers tell absent from empty.)
FieldMap SandboxService::Impl::withMissingAsEmpty(const Endpoint& endpoint, FieldMap fields)
{
    // emplace leaves fields that are already present untouched. In strict mode fieldProblem has
    // already required all of them, so nothing is added there.
    for (const std::string& name : endpoint.required)
        fields.emplace(name, std::string());
    return fields;
}

std::string SandboxService::Impl::fieldProblem(const Endpoint& endpoint, const FieldMap& fields) const
{
    // Lenient mode accepts anything. Strict mode reports the first missing required field, in set
    // order, before any unexpected field.
    if (!options.strictFields)
        return {};
    for (const std::string& name : endpoint.required)
        if (!fields.count(name))
            return "sandbox: missing field " + name;
    for (const auto& [name, value] : fields)
        if (!endpoint.required.count(name) && !endpoint.optional.count(name))
            return "sandbox: unexpected field " + name;
    return {};
}

std::optional<UserRecord> SandboxService::Impl::userOfToken(const FieldMap& f)
{
    // at() throws when the map has no access_token; an empty, unknown or expired token gives no
    // user.
    const auto id = store->userForToken(f.at("access_token"));
    return id ? store->userById(*id) : std::nullopt;
}

void SandboxService::Impl::sendCode(const std::string& channel, const std::string& target,
                                    const std::string& purpose)
{
    // Six random digits, valid for 300 seconds. The log shows the code itself in full and only the
    // target masked.
    const std::string code = randomDigits(6);
    store->saveCode(target, purpose, code, 300);
    const bool phone = channel == "SMS";
    log.line(channel + " to " + SandboxLog::maskedValue(phone ? "phone" : "email", target) +
             ": verification code " + code + " (" + purpose + ")");
}

void SandboxService::Impl::defineEndpoints()
{
    defineRoleEndpoints();
    defineAccountEndpoints();
    definePaymentEndpoints();
    defineRecoveryEndpoints();
}

SandboxService::SandboxService(const SandboxOptions& options, SandboxLog& log)
    : m_impl(std::make_unique<Impl>(options, log))
{
}

SandboxService::~SandboxService() = default;

int SandboxService::bind(std::string& error)
{
    Impl& d = *m_impl;
    try {
        // The store is opened and seeded before any server exists, so a database failure returns
        // -1 without touching the port.
        d.store = std::make_unique<SandboxStore>(d.options.dbFile);
        for (const SeedAccount& seed : d.options.seedAccounts) {
            // Seeding skips names that are already present, so binding again with the same
            // database file adds no duplicates.
            if (d.store->userByName(seed.username))
                continue;
            // The stored secret is md5UpperHex of the seed password, so checkPassword matches that
            // string, not the plain password.
            d.store->createUser(seed.username, md5UpperHex(seed.password), seed.phone, seed.email);
            d.log.line("seeded account " + SandboxLog::maskedValue("username", seed.username));
        }
    } catch (const std::exception& e) {
        error = e.what();
        return -1;
    }
    if (d.options.tls())
        d.server =
            std::make_unique<httplib::SSLServer>(d.options.certFile.c_str(), d.options.keyFile.c_str());
    else
        d.server = std::make_unique<httplib::Server>();
    // For the TLS server this fails when the certificate or key cannot be loaded.
    if (!d.server->is_valid()) {
        error = "cannot load the certificate " + d.options.certFile + " or key " + d.options.keyFile;
        return -1;
    }
    // Limits and the pre-routing check are set before serving. Test endpoints are registered
    // before the catch-all patterns because httplib tries handlers in registration order and takes
    // the first match.
    d.limitResources();
    if (d.options.testEndpoints)
        d.defineTestEndpoints();
    d.server->Post(".*",
                   [&d](const httplib::Request& req, httplib::Response& res) { d.handleApi(req, res); });
    d.server->Get(".*", [&d](const httplib::Request& req, httplib::Response& res) { d.handleGet(req, res); });

    int port = d.options.port;
    // Port 0 asks the system for a free port, which bind_to_any_port returns (or a negative value
    // on failure); a fixed port gives -1 when binding fails.
    if (port == 0)
        port = d.server->bind_to_any_port(d.options.host);
    else if (!d.server->bind_to_port(d.options.host, port))
        port = -1;
    if (port <= 0) {
        // The message names the requested port, so it shows 0 when any port was asked for.
        error = "cannot listen on " + d.options.host + ":" + std::to_string(d.options.port);
        return -1;
    }
    d.log.line(std::string("listening on ") + (d.options.tls() ? "https://" : "http://") + d.options.host +
               ":" + std::to_string(port) + "/ for application " + d.options.appId +
               (d.options.demo ? " (demo mode)" : ""));
    return port;
}

void SandboxService::run()
{
    // Needs a successful bind first; returns once stop() is called.
    m_impl->server->listen_after_bind();
}

void SandboxService::stop()
{
    // Before bind there is no server, and stop does nothing.
    if (m_impl->server)
        m_impl->server->stop();
}

} // namespace sandbox
