// The test-only endpoints under /__sandbox/: codes, captchas, orders, accounts, tokens, faults,
// recorded requests and role reports.
#include "outside/sdkservice/SandboxServiceImpl.h"

#include "outside/sdkservice/FaultModes.h"
#include "outside/sdkservice/RequestSigning.h"
#include "outside/sdkservice/SandboxLog.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sandbox {

// A missing parameter and an empty one both come back as "". Every handler below therefore tests
// empty() rather than presence.
std::string SandboxService::Impl::param(const httplib::Request& req, const std::string& name)
{
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

void SandboxService::Impl::defineTestEndpoints()
{
    auto& s = *server;
    // Lists every code stored for the target, used ones included, so a test can read what would
    // have been sent by SMS or e-mail. The values are text because SqlRow holds strings, so
    // sent_ms goes out as a JSON string.
    s.Get("/__sandbox/codes", [this](const httplib::Request& req, httplib::Response& res) {
        QJsonArray codes;
        for (const SqlRow& row : store->codesFor(param(req, "target")))
            codes.append(QJsonObject{{"purpose", q(row.at("purpose"))},
                                     {"code", q(row.at("code"))},
                                     {"used", row.at("used") == "1"},
                                     {"sent_ms", q(row.at("sent_ms"))}});
        sendJson(res, QJsonObject{{"success", true}, {"codes", codes}});
    });
    // Lets a test read a captcha's answer by uuid. An unknown uuid gives 404 in both the status
    // and the reply body.
    s.Get("/__sandbox/captcha", [this](const httplib::Request& req, httplib::Response& res) {
        const auto answer = store->captchaAnswer(param(req, "uuid"));
        if (!answer)
            return sendJson(res, failReply(QStringLiteral("no such captcha"), 404), 404);
        sendJson(res, QJsonObject{{"success", true}, {"answer", q(*answer)}});
    });
    // This handler is only registered under POST. The pay page's form posts to it with html=1, so
    // a browser gets a short page while scripts get JSON. The log line is written only after the
    // store accepts the order.
    auto markPaid = [this](const httplib::Request& req, httplib::Response& res) {
        const std::string orderId = param(req, "order_id");
        if (!store->markPaid(orderId))
            return sendJson(res, failReply(QStringLiteral("no such order"), 404), 404);
        log.line("order " + orderId + " marked paid");
        if (param(req, "html") == "1")
            return res.set_content("<!doctype html><meta charset=\"utf-8\"><p>Order " + htmlEscape(orderId) +
                                       " is paid.</p>",
                                   "text/html; charset=utf-8");
        sendJson(res, QJsonObject{{"success", true}, {"order_id", q(orderId)}});
    };
    s.Post("/__sandbox/markPaid", markPaid);
    // The reply is built from settleDemo's result, not from the raw stored record. The stored
    // fields JSON is parsed back into an object; text that is not a JSON object becomes an empty
    // object. user_id goes out as a double, exact only up to 2^53.
    s.Get("/__sandbox/order", [this](const httplib::Request& req, httplib::Response& res) {
        auto order = store->order(param(req, "order_id"));
        if (!order)
            return sendJson(res, failReply(QStringLiteral("no such order"), 404), 404);
        const OrderRecord o = settleDemo(*order);
        sendJson(res,
                 QJsonObject{
                     {"success", true},
                     {"order_id", q(o.orderId)},
                     {"status", q(o.status)},
                     {"user_id", double(o.userId)},
                     {"pay_type", q(o.payType)},
                     {"fields", QJsonDocument::fromJson(QByteArray::fromStdString(o.fieldsJson)).object()}});
    });
    // A missing order gets plain text rather than JSON, since a browser reads this page. Every
    // interpolated value is HTML-escaped, because the order id and product fields come from
    // requests.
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
    // Both a path and a mode that parseFault accepts are required. When both are missing, the
    // message reports the path. The optional body is attached only after the mode has parsed.
    s.Post("/__sandbox/fault", [this](const httplib::Request& req, httplib::Response& res) {
        std::string error;
        const std::string path = param(req, "path");
        auto fault = parseFault(param(req, "mode"), &error);
        if (path.empty() || !fault)
            return sendJson(res, failReply(q(path.empty() ? "path missing" : error)), 400);
        fault->body = param(req, "body");
        faults.set(path, *fault);
        log.line("fault on " + path + " set to " + param(req, "mode"));
        sendJson(res, QJsonObject{{"success", true}});
    });
    s.Post("/__sandbox/faults/clear", [this](const httplib::Request&, httplib::Response& res) {
        faults.clear();
        sendJson(res, QJsonObject{{"success", true}});
    });
    // Maps each route to its fault's name, taken from faults.snapshot().
    s.Get("/__sandbox/faults", [this](const httplib::Request&, httplib::Response& res) {
        QJsonObject list;
        for (const auto& [route, fault] : faults.snapshot())
            list[q(route)] = q(faultName(fault.kind));
        sendJson(res, QJsonObject{{"success", true}, {"faults", list}});
    });
    // The typed password is turned into upper-case MD5 before createUser, which is the form the
    // SDK sends. A later SDK login with the same typed password then matches. Any empty result
    // from createUser is answered as an existing username with 409.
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
    // Issues a token for the named account without any password, using the configured token
    // lifetime. Tests can use it to call authenticated routes directly.
    s.Post("/__sandbox/token", [this](const httplib::Request& req, httplib::Response& res) {
        const auto user = store->userByName(param(req, "username"));
        if (!user)
            return sendJson(res, failReply(QStringLiteral("no such account"), 404), 404);
        sendJson(res,
                 QJsonObject{{"success", true},
                             {"user_id", QString::number(user->id)},
                             {"access_token", q(store->issueToken(user->id, options.tokenLifetimeSec))}});
    });
    // Shows the account as stored: only the masked identity number exists, so that is all the
    // reply holds.
    s.Get("/__sandbox/user", [this](const httplib::Request& req, httplib::Response& res) {
        const auto user = store->userByName(param(req, "username"));
        if (!user)
            return sendJson(res, failReply(QStringLiteral("no such account"), 404), 404);
        sendJson(res, QJsonObject{{"success", true},
                                  {"user_id", QString::number(user->id)},
                                  {"username", q(user->username)},
                                  {"phone", q(user->phone)},
                                  {"email", q(user->email)},
                                  {"real_name", q(user->realName)},
                                  {"identity_masked", q(user->identityMasked)},
                                  {"verified", user->verified}});
    });
    // recordMutex is held for the whole walk, so concurrent recording waits until the list is
    // built. An empty path returns every recorded request.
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
    // Takes the same mutex as the listing, so a clear never interleaves with a walk over recorded.
    s.Post("/__sandbox/requests/clear", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(recordMutex);
        recorded.clear();
        sendJson(res, QJsonObject{{"success", true}});
    });
    // Each report's stored fields JSON is parsed back into an object, as the order endpoint does.
    // Malformed text yields an empty object.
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

} // namespace sandbox
