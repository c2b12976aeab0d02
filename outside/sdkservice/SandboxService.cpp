#include "outside/sdkservice/SandboxService.h"

#include "outside/sdkservice/FaultModes.h"
#include "outside/sdkservice/RequestShape.h"
#include "outside/sdkservice/RequestSigning.h"
#include "outside/sdkservice/SandboxImages.h"
#include "outside/sdkservice/SandboxLog.h"
#include "outside/sdkservice/SandboxStore.h"
#include "outside/sdkservice/SandboxValidators.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <thread>

namespace sandbox {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string toJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject okReply(const QString& msg, const QJsonObject& data = {})
{
    QJsonObject reply{{"success", true}, {"msg", msg}, {"code", 200}};
    if (!data.isEmpty())
        reply["data"] = data;
    return reply;
}

QJsonObject failReply(const QString& msg, int code = 400)
{
    return QJsonObject{{"success", false}, {"msg", msg}, {"code", code}};
}

std::string htmlEscape(const std::string& text)
{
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
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Finds the accepted socket behind a plain-HTTP request by its two addresses; HTTPS requests
// carry their SSL object, which knows its descriptor.
int socketOf(const httplib::Request& req)
{
    if (req.ssl)
        return SSL_get_fd(req.ssl);
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        auto portOf = [](const sockaddr_storage& a) {
            return a.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port)
                                          : ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
        };
        if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

struct RecordedRequest
{
    std::int64_t timeMs = 0;
    std::string route;
    std::string body;
    bool signatureOk = false;
};

} // namespace

struct SandboxService::Impl
{
    using Handler = std::function<QJsonObject(const FieldMap&, const httplib::Request&)>;
    struct Endpoint
    {
        std::set<std::string> required;
        std::set<std::string> optional;
        Handler handler;
        bool roleReport = false; // replies also carry "messsage", which the role report reads
    };

    SandboxOptions options;
    SandboxLog& log;
    std::unique_ptr<SandboxStore> store;
    std::unique_ptr<httplib::Server> server;
    FaultTable faults;
    std::map<std::string, Endpoint> endpoints;
    std::mutex recordMutex;
    std::deque<RecordedRequest> recorded;

    Impl(const SandboxOptions& o, SandboxLog& l) : options(o), log(l)
    {
        for (const auto& [route, fault] : options.faults)
            faults.set(route, fault);
        defineEndpoints();
    }

    // ---- plumbing -------------------------------------------------------------------------

    // What one client can hold: a connection that sends nothing for kReadTimeoutSeconds (in its
    // TLS handshake, headers or body) is closed, an idle kept-alive connection after
    // kKeepAliveSeconds, a body above kMaxBody is refused, and the pool has room for many
    // clients at once (each connection holds a worker for as long as it lasts).
    static constexpr int kReadTimeoutSeconds = 5;
    static constexpr int kKeepAliveSeconds = 5;
    static constexpr size_t kWorkers = 64;
    static constexpr size_t kMaxBody = 1024 * 1024;
    // The library matches every route pattern against the path by a recursive regular
    // expression; longer paths are refused before any pattern sees them.
    static constexpr size_t kMaxPath = 1024;

    void limitResources()
    {
        server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
        server->set_read_timeout(kReadTimeoutSeconds, 0);
        server->set_write_timeout(kReadTimeoutSeconds, 0);
        // A client polling every few seconds keeps its connection.
        server->set_keep_alive_timeout(kKeepAliveSeconds);
        server->set_payload_max_length(kMaxBody);
        // A reply goes out in several writes; without this each waits for the client's delayed
        // acknowledgement of the previous one, some 40 ms per request on loopback.
        server->set_tcp_nodelay(true);
        server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (req.path.size() <= kMaxPath)
                return httplib::Server::HandlerResponse::Unhandled;
            log.line(req.method + " of a path of " + std::to_string(req.path.size()) + " bytes -> 414");
            res.status = 414;
            res.set_content("path too long\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
    }

    std::string publicRoot(const httplib::Request& req) const
    {
        std::string host = req.get_header_value("Host");
        if (!isHostHeader(host))
            host = options.host + ':' + std::to_string(req.local_port);
        return std::string(options.tls() ? "https://" : "http://") + host;
    }

    void record(const std::string& route, const std::string& body, bool signatureOk)
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        recorded.push_back({SandboxStore::nowMs(), route, body, signatureOk});
        while (recorded.size() > 2000)
            recorded.pop_front();
    }

    void sendJson(httplib::Response& res, const QJsonObject& object, int status = 200)
    {
        res.status = status;
        res.set_content(toJson(object), "application/json; charset=utf-8");
    }

    // Applies the fault of a route. Returns true when the fault replaced the reply.
    bool applyFault(const std::string& route, const httplib::Request& req, httplib::Response& res)
    {
        const Fault fault = faults.take(route);
        switch (fault.kind) {
        case Fault::Kind::None:
            return false;
        case Fault::Kind::Slow:
            log.line("fault slow " + std::to_string(fault.delayMs) + " ms on " + route);
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
            return false;
        case Fault::Kind::NonJson:
            log.line("fault nonjson on " + route);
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
        }
        return false;
    }

    std::string routeOf(const std::string& path) const
    {
        // The SDK appends its paths to a base URL whose path part is a deployment choice, so any
        // prefix is accepted: "/api/v2/oauth2/login" is "oauth2/login".
        for (const auto& [name, endpoint] : endpoints)
            if (path == "/" + name || endsWith(path, "/" + name))
                return name;
        return {};
    }

    void handleApi(const httplib::Request& req, httplib::Response& res)
    {
        const std::string route = routeOf(req.path);
        if (route.empty()) {
            log.line("POST " + req.path + " -> 404");
            sendJson(res, failReply(QStringLiteral("接口不存在"), 404), 404);
            return;
        }
        const Endpoint& endpoint = endpoints.at(route);
        const SignedRequest request = readSignedBody(req.body, options.appSecret);
        record(route, req.body, request.signatureOk);
        if (applyFault(route, req, res))
            return;

        QJsonObject reply;
        if (!request.hasSign)
            reply = failReply(QStringLiteral("缺少签名"), 1001);
        else if (!request.signatureOk)
            reply = failReply(QStringLiteral("签名错误"), 1001);
        else if (const std::string problem = fieldProblem(endpoint, request.fields); !problem.empty())
            reply = failReply(q(problem), 1002);
        else if (request.fields.count("app_id") && request.fields.at("app_id") != options.appId)
            reply = failReply(QStringLiteral("应用不存在"), 1003);
        else {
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
        sendJson(res, reply);
    }

    // In lenient mode a request may lack required fields; the handlers read them as empty.
    // (Optional fields stay absent: handlers tell absent from empty.)
    static FieldMap withMissingAsEmpty(const Endpoint& endpoint, FieldMap fields)
    {
        for (const std::string& name : endpoint.required)
            fields.emplace(name, std::string());
        return fields;
    }

    std::string fieldProblem(const Endpoint& endpoint, const FieldMap& fields) const
    {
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

    std::optional<UserRecord> userOfToken(const FieldMap& f)
    {
        const auto id = store->userForToken(f.at("access_token"));
        return id ? store->userById(*id) : std::nullopt;
    }

    QJsonObject loginData(const UserRecord& user, const std::string& token)
    {
        return QJsonObject{{"user_id", QString::number(user.id)},
                           {"username", q(user.username)},
                           {"access_token", q(token)}};
    }

    // Lets an order pay itself in demo mode, some time after its QR code was first asked for.
    OrderRecord settleDemo(OrderRecord order)
    {
        if (options.demo && order.status != "paid" && order.qrShownAtMs > 0 &&
            SandboxStore::nowMs() - order.qrShownAtMs >= options.demoPayDelayMs) {
            store->markPaid(order.orderId);
            log.line("order " + order.orderId + " paid by itself (demo mode)");
            return *store->order(order.orderId);
        }
        return order;
    }

    void sendCode(const std::string& channel, const std::string& target, const std::string& purpose)
    {
        const std::string code = randomDigits(6);
        store->saveCode(target, purpose, code, 300);
        log.line(channel + " to " + target + ": verification code " + code + " (" + purpose + ")");
    }

    // ---- the service ----------------------------------------------------------------------

    void defineEndpoints()
    {
        const std::set<std::string> roleFields = {
            "ip",      "app_id",   "user_id",   "promote_id",  "gateway", "imei",      "gamename",
            "channel", "bundleId", "server_id", "server_name", "role_id", "role_name", "role_level"};
        auto roleReport = [this](const std::string& kind, const std::string& timeField) {
            return [this, kind, timeField](const FieldMap& f, const httplib::Request&) {
                if (f.at("gateway") != "1")
                    return failReply(QStringLiteral("gateway 错误"));
                if (!allDigits(f.at("user_id")) || !store->userById(std::stoll(f.at("user_id"))))
                    return failReply(QStringLiteral("用户不存在"));
                if (f.at("server_id").empty() || f.at("role_id").empty())
                    return failReply(QStringLiteral("区服或角色参数错误"));
                if (!isLocalTime(f.at(timeField)))
                    return failReply(q(timeField + " 格式错误"));
                QJsonObject fields;
                for (const auto& [name, value] : f)
                    fields[q(name)] = q(value);
                store->addRoleReport(kind, std::stoll(f.at("user_id")), toJson(fields));
                return okReply(QStringLiteral("上报成功"));
            };
        };
        auto withTime = [](std::set<std::string> fields, const std::string& timeField) {
            fields.insert(timeField);
            return fields;
        };
        endpoints["data/create_role"] = {
            withTime(roleFields, "create_time"), {}, roleReport("create_role", "create_time"), true};
        endpoints["data/login"] = {
            withTime(roleFields, "login_time"), {}, roleReport("login", "login_time"), true};
        endpoints["data/level"] = {
            withTime(roleFields, "create_time"), {}, roleReport("level", "create_time"), true};

        endpoints["data/active"] = {{"timestamp"}, {}, [this](const FieldMap& f, const httplib::Request&) {
                                        if (!allDigits(f.at("timestamp")))
                                            return failReply(QStringLiteral("timestamp 错误"));
                                        log.line("activation reported, timestamp " + f.at("timestamp"));
                                        return okReply(QStringLiteral("激活成功"));
                                    }};

        endpoints["internal/config"] = {
            {"app_id", "channel", "imei"}, {}, [this](const FieldMap&, const httplib::Request& req) {
                QJsonArray ways;
                for (const PayWayOption& way : options.payWays)
                    ways.append(QJsonObject{{"id", way.id}, {"name", q(way.name)}});
                const QJsonObject data{{"ip", q(req.remote_addr)},
                                       {"payway_list", ways},
                                       {"devicelogin", 1},
                                       {"register_type", 1},
                                       {"login_type", 1},
                                       {"show_terms", 1},
                                       {"show_real", 1},
                                       {"ball", 0},
                                       {"logo", ""},
                                       {"local_mobile_login", 1},
                                       {"is_captcha", options.captchaRequired ? 1 : 0},
                                       {"is_alert_terms", 1}};
                return okReply(QStringLiteral("获取成功"), data);
            }};

        const std::set<std::string> loginCommon = {"app_id",  "channel",  "imei",
                                                   "version", "gamename", "promote_id"};
        auto plus = [](std::set<std::string> a, std::initializer_list<std::string> b) {
            a.insert(b);
            return a;
        };

        endpoints["oauth2/login"] = {
            plus(loginCommon, {"login_type", "username", "password"}),
            {},
            [this](const FieldMap& f, const httplib::Request&) {
                if (f.at("login_type") != "1")
                    return failReply(QStringLiteral("登录方式错误"));
                const auto user = store->userByName(f.at("username"));
                if (!user || !store->checkPassword(user->id, f.at("password")))
                    return failReply(QStringLiteral("账号或密码错误"), 1010);
                return okReply(QStringLiteral("登录成功"),
                               loginData(*user, store->issueToken(user->id, options.tokenLifetimeSec)));
            }};

        endpoints["oauth2/sendMobileVerifyCode"] = {
            {"app_id", "imei", "phone", "sms_type"}, {}, [this](const FieldMap& f, const httplib::Request&) {
                if (f.at("sms_type") != "phone_login")
                    return failReply(QStringLiteral("短信类型错误"));
                if (!isPhone(f.at("phone")))
                    return failReply(QStringLiteral("手机号格式错误"));
                sendCode("SMS", f.at("phone"), "phone_login");
                return okReply(QStringLiteral("发送成功"));
            }};

        endpoints["oauth2/mobileVerifyCodeLogin"] = {
            plus(loginCommon, {"phone", "verify_code"}),
            {},
            [this](const FieldMap& f, const httplib::Request&) {
                const std::string& phone = f.at("phone");
                if (!isPhone(phone))
                    return failReply(QStringLiteral("手机号格式错误"));
                if (!store->consumeCode(phone, "phone_login", f.at("verify_code")))
                    return failReply(QStringLiteral("验证码错误或已过期"), 1011);
                auto user = store->userByPhone(phone);
                if (!user) {
                    user = store->createUser(phone, {}, phone, {});
                    if (!user)
                        user = store->createUser("m" + phone, {}, phone, {});
                    if (!user)
                        return failReply(QStringLiteral("无法创建账号"));
                    log.line("account " + user->username + " created by phone login");
                }
                // The SDK keeps this password for the next automatic login and sends it as it is.
                const std::string issued = randomHex(8);
                store->setIssuedPassword(user->id, issued);
                QJsonObject data = loginData(*user, store->issueToken(user->id, options.tokenLifetimeSec));
                data["password"] = q(issued);
                return okReply(QStringLiteral("登录成功"), data);
            }};

        endpoints["oauth2/randomMember"] = {
            {"app_id", "imei", "timestamp"}, {}, [this](const FieldMap& f, const httplib::Request&) {
                if (!allDigits(f.at("timestamp")))
                    return failReply(QStringLiteral("timestamp 错误"));
                for (int attempt = 0; attempt < 5; ++attempt) {
                    const std::string username = "sbx" + randomDigits(8);
                    const std::string password = randomHex(4);
                    if (const auto user = store->createUser(username, md5UpperHex(password), {}, {})) {
                        log.line("random account " + username + " created");
                        return okReply(QStringLiteral("获取成功"),
                                       QJsonObject{{"username", q(username)},
                                                   {"password", q(password)},
                                                   {"user_id", QString::number(user->id)}});
                    }
                }
                return failReply(QStringLiteral("无法创建账号"));
            }};

        endpoints["user/me"] = {
            {"app_id", "access_token"}, {}, [this](const FieldMap& f, const httplib::Request&) {
                const auto user = userOfToken(f);
                if (!user)
                    return failReply(QStringLiteral("登录已失效，请重新登录"), 401);
                return okReply(QStringLiteral("获取成功"),
                               QJsonObject{{"user_id", double(user->id)},
                                           {"username", q(user->username)},
                                           {"phone", q(maskMiddle(user->phone, 3, 4))},
                                           {"real_name_verified", user->verified}});
            }};

        endpoints["oauth2/getCodeImage"] = {
            {"app_id", "uuid"}, {}, [this](const FieldMap& f, const httplib::Request&) {
                const std::string& uuid = f.at("uuid");
                if (uuid.empty() || uuid.size() > 64)
                    return failReply(QStringLiteral("uuid 错误"));
                const std::string answer = randomDigits(4);
                store->saveCaptcha(uuid, answer, 600);
                const std::string png = captchaPng(answer);
                return okReply(
                    QStringLiteral("获取成功"),
                    QJsonObject{{"image", q("data:image/png;base64," + base64(png))}, {"uuid", q(uuid)}});
            }};

        endpoints["oauth2/register"] = {
            {"app_id", "channel", "imei", "gamename", "promote_id", "username", "password", "is_fast",
             "register_type"},
            {"catpcha", "uuid"},
            [this](const FieldMap& f, const httplib::Request&) {
                if (f.at("is_fast") != "0" || f.at("register_type") != "1")
                    return failReply(QStringLiteral("注册方式错误"));
                if (!isUsername(f.at("username")))
                    return failReply(QStringLiteral("用户名须为4-20位字母、数字或下划线"));
                if (!isUpperHexDigest(f.at("password")))
                    return failReply(QStringLiteral("密码格式错误"));
                const auto captcha = f.find("catpcha");
                const auto uuid = f.find("uuid");
                const bool captchaGiven = captcha != f.end() || uuid != f.end();
                if (options.captchaRequired || captchaGiven) {
                    if (captcha == f.end() || uuid == f.end() ||
                        !store->consumeCaptcha(uuid->second, captcha->second))
                        return failReply(QStringLiteral("验证码错误"), 1012);
                }
                const auto user = store->createUser(f.at("username"), f.at("password"), {}, {});
                if (!user)
                    return failReply(QStringLiteral("用户名已存在"), 1013);
                log.line("account " + user->username + " registered");
                return okReply(QStringLiteral("注册成功"), QJsonObject{{"user_id", QString::number(user->id)},
                                                                       {"username", q(user->username)}});
            }};

        endpoints["user/identity"] = {{"app_id", "identity", "name", "access_token"},
                                      {},
                                      [this](const FieldMap& f, const httplib::Request&) {
                                          const auto user = userOfToken(f);
                                          if (!user)
                                              return failReply(QStringLiteral("登录已失效，请重新登录"), 401);
                                          if (f.at("name").empty() || f.at("name").size() > 60)
                                              return failReply(QStringLiteral("姓名错误"));
                                          if (!isIdentityNumber(f.at("identity")))
                                              return failReply(QStringLiteral("身份证号码错误"));
                                          store->setIdentity(user->id, f.at("name"),
                                                             maskMiddle(f.at("identity"), 6, 4));
                                          return okReply(QStringLiteral("认证成功"));
                                      }};

        endpoints["PayMulti/createOrder"] = {
            {"app_id",    "promote_id",   "access_token", "user_id",  "product_name", "product_id",
             "account",   "app_order_id", "order_type",   "app_name", "gamename",     "version",
             "imei",      "gateway",      "channel",      "platform", "extra",        "extend",
             "server_id", "server_name",  "role_id",      "role_name"},
            {},
            [this](const FieldMap& f, const httplib::Request&) {
                const auto user = userOfToken(f);
                if (!user || f.at("user_id") != std::to_string(user->id))
                    return failReply(QStringLiteral("请先登录"), 401);
                if (f.at("order_type") != "order_type" || f.at("gateway") != "1")
                    return failReply(QStringLiteral("订单参数错误"));
                if (f.at("product_id").empty())
                    return failReply(QStringLiteral("商品不存在"));
                QJsonObject fields;
                for (const auto& [name, value] : f)
                    if (!SandboxLog::isSecretField(name))
                        fields[q(name)] = q(value);
                const std::string orderId = store->createOrder(
                    user->id, f.at("app_order_id"), f.at("product_id"), f.at("product_name"), toJson(fields));
                log.line("order " + orderId + " created for " + user->username + ", product " +
                         f.at("product_id"));
                return okReply(QStringLiteral("下单成功"), QJsonObject{{"order_id", q(orderId)}});
            }};

        endpoints["pay/QrCodePay"] = {
            {"app_id", "order_id", "type"}, {}, [this](const FieldMap& f, const httplib::Request& req) {
                const auto order = store->order(f.at("order_id"));
                if (!order)
                    return failReply(QStringLiteral("订单不存在"), 404);
                bool known = false;
                for (const PayWayOption& way : options.payWays)
                    known |= std::to_string(way.id) == f.at("type");
                if (!known)
                    return failReply(QStringLiteral("不支持的支付方式"));
                store->markQrShown(order->orderId, f.at("type"));
                const std::string url =
                    publicRoot(req) + "/qr/" + order->orderId + "/" + f.at("type") + ".png";
                return okReply(QStringLiteral("获取成功"),
                               QJsonObject{{"qrcodeUrl", q(url)}, {"order_id", q(order->orderId)}});
            }};

        endpoints["pay/unifiedCheck"] = {
            {"app_id", "order_id"}, {}, [this](const FieldMap& f, const httplib::Request&) {
                auto order = store->order(f.at("order_id"));
                if (!order)
                    return failReply(QStringLiteral("订单不存在"), 404);
                const OrderRecord settled = settleDemo(*order);
                if (settled.status == "paid") {
                    QJsonObject reply =
                        okReply(QStringLiteral("支付成功"), QJsonObject{{"order_id", q(settled.orderId)}});
                    reply["code"] = 201;
                    return reply;
                }
                return okReply(QStringLiteral("等待支付"), QJsonObject{{"order_id", q(settled.orderId)}});
            }};

        endpoints["personal/sendSms"] = {
            {"app_id", "phone", "type"}, {}, [this](const FieldMap& f, const httplib::Request&) {
                if (f.at("type") != "3")
                    return failReply(QStringLiteral("类型错误"));
                if (!isPhone(f.at("phone")))
                    return failReply(QStringLiteral("手机号格式错误"));
                if (!store->userByPhone(f.at("phone")))
                    return failReply(QStringLiteral("该手机号未绑定账号"));
                sendCode("SMS", f.at("phone"), "find_pwd");
                return okReply(QStringLiteral("发送成功"));
            }};

        endpoints["personal/sendEmail"] = {
            {"app_id", "email", "type"}, {}, [this](const FieldMap& f, const httplib::Request&) {
                if (f.at("type") != "3")
                    return failReply(QStringLiteral("类型错误"));
                if (f.at("email").find('@') == std::string::npos)
                    return failReply(QStringLiteral("邮箱格式错误"));
                if (!store->userByEmail(f.at("email")))
                    return failReply(QStringLiteral("该邮箱未绑定账号"));
                sendCode("e-mail", f.at("email"), "find_pwd");
                return okReply(QStringLiteral("发送成功"));
            }};

        auto resetPassword = [this](const std::string& targetField) {
            return [this, targetField](const FieldMap& f, const httplib::Request&) {
                const std::string& target = f.at(targetField);
                if (f.at("newpwd").size() < 6)
                    return failReply(QStringLiteral("至少输入6位密码"));
                if (f.at("newpwd") != f.at("newpwd2"))
                    return failReply(QStringLiteral("两次输入的密码不一致"));
                if (!store->consumeCode(target, "find_pwd", f.at("code")))
                    return failReply(QStringLiteral("验证码错误或已过期"), 1011);
                const auto user =
                    targetField == "phone" ? store->userByPhone(target) : store->userByEmail(target);
                if (!user)
                    return failReply(QStringLiteral("账号不存在"));
                // The player typed the new password; logins send its upper-case MD5.
                store->setPassword(user->id, md5UpperHex(f.at("newpwd")));
                log.line("password of " + user->username + " reset by " + targetField);
                return okReply(QStringLiteral("密码修改成功"));
            };
        };
        endpoints["personal/findPwdForPhone"] = {
            {"phone", "code", "newpwd", "newpwd2"}, {}, resetPassword("phone")};
        endpoints["personal/findPwdForEmail"] = {
            {"email", "code", "newpwd", "newpwd2"}, {}, resetPassword("email")};
    }

    // ---- pictures and pages -----------------------------------------------------------------

    void handleGet(const httplib::Request& req, httplib::Response& res)
    {
        if (const auto picture = picturePath(req.path)) {
            const std::string route = "vqlogin/images/" + picture->file;
            if (applyFault(route, req, res))
                return;
            const std::string publisher = picture->vq ? "vq" : "nimbra";
            res.set_content(picture->icon ? iconPng(publisher) : logoPng(publisher), "image/png");
            log.line("GET " + route);
        } else if (const auto qr = qrPath(req.path)) {
            if (applyFault("qr", req, res))
                return;
            const auto order = store->order(qr->orderId);
            if (!order) {
                res.status = 404;
                res.set_content("no such order\n", "text/plain");
                return;
            }
            const std::string payUrl =
                publicRoot(req) + "/__sandbox/payPage?order_id=" + order->orderId + "&type=" + qr->way;
            res.set_content(qrCodePng(payUrl), "image/png");
            log.line("GET QR code of order " + order->orderId);
        } else if (req.path == "/forum" || endsWith(req.path, "/forum") || endsWith(req.path, "/forum/")) {
            if (applyFault("forum", req, res))
                return;
            res.set_content(forumPage(req), "text/html; charset=utf-8");
        } else if (req.path == "/") {
            res.set_content(indexPage(), "text/html; charset=utf-8");
        } else {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
        }
    }

    std::string forumPage(const httplib::Request& req)
    {
        std::string who = "nobody (no valid access_token)";
        if (req.has_param("access_token"))
            if (const auto id = store->userForToken(req.get_param_value("access_token")))
                if (const auto user = store->userById(*id))
                    who = user->username + " (user id " + std::to_string(user->id) + ")";
        std::string rows;
        for (const auto& [name, value] : req.params)
            rows += "<tr><td>" + htmlEscape(name) + "</td><td>" +
                    htmlEscape(SandboxLog::isSecretField(name) ? std::string("******") : value) +
                    "</td></tr>";
        return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sandbox forum</title></head><body>"
               "<h1>Personal centre (sandbox)</h1><p>Signed in: " +
               htmlEscape(who) + "</p><table border=\"1\"><tr><th>query key</th><th>value</th></tr>" + rows +
               "</table></body></html>";
    }

    std::string indexPage() const
    {
        std::string paths;
        for (const auto& [name, endpoint] : endpoints)
            paths += "<li>POST /" + htmlEscape(name) + "</li>";
        return "<!doctype html><html><head><meta charset=\"utf-8\"><title>SDK sandbox</title></head><body>"
               "<h1>SDK web service sandbox</h1><p>Application id " +
               htmlEscape(options.appId) + (options.demo ? ", demo mode" : "") + ".</p><ul>" + paths +
               "</ul></body></html>";
    }

    // ---- test-only endpoints ----------------------------------------------------------------

    static std::string param(const httplib::Request& req, const std::string& name)
    {
        return req.has_param(name) ? req.get_param_value(name) : std::string();
    }

    void defineTestEndpoints()
    {
        auto& s = *server;
        s.Get("/__sandbox/codes", [this](const httplib::Request& req, httplib::Response& res) {
            QJsonArray codes;
            for (const SqlRow& row : store->codesFor(param(req, "target")))
                codes.append(QJsonObject{{"purpose", q(row.at("purpose"))},
                                         {"code", q(row.at("code"))},
                                         {"used", row.at("used") == "1"},
                                         {"sent_ms", q(row.at("sent_ms"))}});
            sendJson(res, QJsonObject{{"success", true}, {"codes", codes}});
        });
        s.Get("/__sandbox/captcha", [this](const httplib::Request& req, httplib::Response& res) {
            const auto answer = store->captchaAnswer(param(req, "uuid"));
            if (!answer)
                return sendJson(res, failReply(QStringLiteral("no such captcha"), 404), 404);
            sendJson(res, QJsonObject{{"success", true}, {"answer", q(*answer)}});
        });
        auto markPaid = [this](const httplib::Request& req, httplib::Response& res) {
            const std::string orderId = param(req, "order_id");
            if (!store->markPaid(orderId))
                return sendJson(res, failReply(QStringLiteral("no such order"), 404), 404);
            log.line("order " + orderId + " marked paid");
            if (param(req, "html") == "1")
                return res.set_content("<!doctype html><meta charset=\"utf-8\"><p>Order " +
                                           htmlEscape(orderId) + " is paid.</p>",
                                       "text/html; charset=utf-8");
            sendJson(res, QJsonObject{{"success", true}, {"order_id", q(orderId)}});
        };
        s.Post("/__sandbox/markPaid", markPaid);
        s.Get("/__sandbox/order", [this](const httplib::Request& req, httplib::Response& res) {
            auto order = store->order(param(req, "order_id"));
            if (!order)
                return sendJson(res, failReply(QStringLiteral("no such order"), 404), 404);
            const OrderRecord o = settleDemo(*order);
            sendJson(res, QJsonObject{
                              {"success", true},
                              {"order_id", q(o.orderId)},
                              {"status", q(o.status)},
                              {"user_id", double(o.userId)},
                              {"pay_type", q(o.payType)},
                              {"fields",
                               QJsonDocument::fromJson(QByteArray::fromStdString(o.fieldsJson)).object()}});
        });
        s.Get("/__sandbox/payPage", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string orderId = param(req, "order_id");
            const auto order = store->order(orderId);
            if (!order) {
                res.status = 404;
                return res.set_content("no such order\n", "text/plain");
            }
            res.set_content(
                "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sandbox payment</title></head>"
                "<body><h1>Sandbox payment</h1><p>Order " +
                    htmlEscape(orderId) + ", product " + htmlEscape(order->productName) + " (" +
                    htmlEscape(order->productId) + "), status " + htmlEscape(order->status) +
                    ".</p><form method=\"post\" action=\"/__sandbox/markPaid\">"
                    "<input type=\"hidden\" name=\"order_id\" value=\"" +
                    htmlEscape(orderId) +
                    "\"><input type=\"hidden\" name=\"html\" value=\"1\">"
                    "<button type=\"submit\">Pay</button></form></body></html>",
                "text/html; charset=utf-8");
        });
        s.Post("/__sandbox/fault", [this](const httplib::Request& req, httplib::Response& res) {
            std::string error;
            const std::string path = param(req, "path");
            const auto fault = parseFault(param(req, "mode"), &error);
            if (path.empty() || !fault)
                return sendJson(res, failReply(q(path.empty() ? "path missing" : error)), 400);
            faults.set(path, *fault);
            log.line("fault on " + path + " set to " + param(req, "mode"));
            sendJson(res, QJsonObject{{"success", true}});
        });
        s.Post("/__sandbox/faults/clear", [this](const httplib::Request&, httplib::Response& res) {
            faults.clear();
            sendJson(res, QJsonObject{{"success", true}});
        });
        s.Get("/__sandbox/faults", [this](const httplib::Request&, httplib::Response& res) {
            QJsonObject list;
            for (const auto& [route, fault] : faults.snapshot())
                list[q(route)] = q(faultName(fault.kind));
            sendJson(res, QJsonObject{{"success", true}, {"faults", list}});
        });
        s.Post("/__sandbox/account", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string username = param(req, "username");
            const std::string password = param(req, "password");
            if (username.empty() || password.empty())
                return sendJson(res, failReply(QStringLiteral("username and password wanted")), 400);
            const auto user =
                store->createUser(username, md5UpperHex(password), param(req, "phone"), param(req, "email"));
            if (!user)
                return sendJson(res, failReply(QStringLiteral("用户名已存在")), 409);
            sendJson(res, QJsonObject{{"success", true}, {"user_id", QString::number(user->id)}});
        });
        s.Post("/__sandbox/token", [this](const httplib::Request& req, httplib::Response& res) {
            const auto user = store->userByName(param(req, "username"));
            if (!user)
                return sendJson(res, failReply(QStringLiteral("no such account"), 404), 404);
            sendJson(res,
                     QJsonObject{{"success", true},
                                 {"user_id", QString::number(user->id)},
                                 {"access_token", q(store->issueToken(user->id, options.tokenLifetimeSec))}});
        });
        s.Get("/__sandbox/requests", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string route = param(req, "path");
            QJsonArray list;
            std::lock_guard<std::mutex> lock(recordMutex);
            for (const RecordedRequest& r : recorded)
                if (route.empty() || r.route == route)
                    list.append(QJsonObject{{"path", q(r.route)},
                                            {"body", q(r.body)},
                                            {"signature_ok", r.signatureOk},
                                            {"time_ms", double(r.timeMs)}});
            sendJson(res, QJsonObject{{"success", true}, {"requests", list}});
        });
        s.Post("/__sandbox/requests/clear", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(recordMutex);
            recorded.clear();
            sendJson(res, QJsonObject{{"success", true}});
        });
        s.Get("/__sandbox/reports", [this](const httplib::Request&, httplib::Response& res) {
            QJsonArray list;
            for (const SqlRow& row : store->roleReports())
                list.append(QJsonObject{
                    {"kind", q(row.at("kind"))},
                    {"user_id", q(row.at("user_id"))},
                    {"fields",
                     QJsonDocument::fromJson(QByteArray::fromStdString(row.at("fields_json"))).object()}});
            sendJson(res, QJsonObject{{"success", true}, {"reports", list}});
        });
    }
};

SandboxService::SandboxService(const SandboxOptions& options, SandboxLog& log)
    : m_impl(std::make_unique<Impl>(options, log))
{
}

SandboxService::~SandboxService() = default;

int SandboxService::bind(std::string& error)
{
    Impl& d = *m_impl;
    try {
        d.store = std::make_unique<SandboxStore>(d.options.dbFile);
        for (const SeedAccount& seed : d.options.seedAccounts) {
            if (d.store->userByName(seed.username))
                continue;
            d.store->createUser(seed.username, md5UpperHex(seed.password), seed.phone, seed.email);
            d.log.line("seeded account " + seed.username);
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
    if (!d.server->is_valid()) {
        error = "cannot load the certificate " + d.options.certFile + " or key " + d.options.keyFile;
        return -1;
    }
    d.limitResources();
    if (d.options.testEndpoints)
        d.defineTestEndpoints();
    d.server->Post(".*",
                   [&d](const httplib::Request& req, httplib::Response& res) { d.handleApi(req, res); });
    d.server->Get(".*", [&d](const httplib::Request& req, httplib::Response& res) { d.handleGet(req, res); });

    int port = d.options.port;
    if (port == 0)
        port = d.server->bind_to_any_port(d.options.host);
    else if (!d.server->bind_to_port(d.options.host, port))
        port = -1;
    if (port <= 0) {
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
    m_impl->server->listen_after_bind();
}

void SandboxService::stop()
{
    if (m_impl->server)
        m_impl->server->stop();
}

} // namespace sandbox
