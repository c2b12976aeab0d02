// What the sandbox answers to GET: publisher pictures, QR codes of orders, the forum page and
// the index.
#include "outside/sdkservice/SandboxServiceImpl.h"

#include "outside/sdkservice/RequestShape.h"
#include "outside/sdkservice/SandboxImages.h"
#include "outside/sdkservice/SandboxLog.h"

namespace sandbox {

// Routes a GET by its path, in a fixed order: publisher pictures, order QR codes, the forum page,
// the index, then 404. Picture, QR and forum requests go through applyFault first; when it returns
// true, nothing more is written to res here.
void SandboxService::Impl::handleGet(const httplib::Request& req, httplib::Response& res)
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
        // A QR code for an unknown order is a plain-text 404, not an image.
        const auto order = store->order(qr->orderId);
        if (!order) {
            res.status = 404;
            res.set_content("no such order\n", "text/plain");
            return;
        }
        // The QR code holds a URL to the pay page under /__sandbox/, built from this order and the
        // pay way taken from the path, which is not checked here.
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

std::string SandboxService::Impl::forumPage(const httplib::Request& req)
{
    // The fallback text stays unless the token resolves to a user id and that user still exists.
    std::string who = "nobody (no valid access_token)";
    if (req.has_param("access_token"))
        if (const auto id = store->userForToken(req.get_param_value("access_token")))
            if (const auto user = store->userById(*id))
                who = user->username + " (user id " + std::to_string(user->id) + ")";
    std::string rows;
    // Every query parameter is echoed back HTML-escaped, and secret fields are masked just as in
    // the log.
    for (const auto& [name, value] : req.params)
        rows += "<tr><td>" + htmlEscape(name) + "</td><td>" +
                htmlEscape(SandboxLog::isSecretField(name) ? std::string("******") : value) + "</td></tr>";
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sandbox forum</title></head><body>"
           "<h1>Personal centre (sandbox)</h1><p>Signed in: " +
           htmlEscape(who) + "</p><table border=\"1\"><tr><th>query key</th><th>value</th></tr>" + rows +
           "</table></body></html>";
}

std::string SandboxService::Impl::indexPage() const
{
    std::string paths;
    // Lists one line for each registered endpoint name.
    for (const auto& [name, endpoint] : endpoints)
        paths += "<li>POST /" + htmlEscape(name) + "</li>";
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>SDK sandbox</title></head><body>"
           "<h1>SDK web service sandbox</h1><p>Application id " +
           htmlEscape(options.appId) + (options.demo ? ", demo mode" : "") + ".</p><ul>" + paths +
           "</ul></body></html>";
}

} // namespace sandbox
