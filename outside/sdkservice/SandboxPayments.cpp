// Payments: orders, their QR-code payment and the payment check.
#include "outside/sdkservice/SandboxServiceImpl.h"

#include "outside/sdkservice/SandboxLog.h"

namespace sandbox {

// Lets an order pay itself in demo mode, some time after its QR code was first asked for.
OrderRecord SandboxService::Impl::settleDemo(OrderRecord order)
{
    // A demo order pays itself once the delay has passed since its QR code was first shown. With a
    // delay of 5000 ms and the QR shown at time T, a check at T + 4999 still waits and one at T +
    // 5000 pays. qrShownAtMs of 0 means the QR code was never shown.
    if (options.demo && order.status != "paid" && order.qrShownAtMs > 0 &&
        SandboxStore::nowMs() - order.qrShownAtMs >= options.demoPayDelayMs) {
        store->markPaid(order.orderId);
        log.line("order " + order.orderId + " paid by itself (demo mode)");
        // The order is read back from the store so the reply reflects the stored paid record, not
        // the stale copy.
        return *store->order(order.orderId);
    }
    return order;
}

void SandboxService::Impl::definePaymentEndpoints()
{
    endpoints["PayMulti/createOrder"] = {
        {"app_id",    "promote_id",   "access_token", "user_id",  "product_name", "product_id",
         "account",   "app_order_id", "order_type",   "app_name", "gamename",     "version",
         "imei",      "gateway",      "channel",      "platform", "extra",        "extend",
         "server_id", "server_name",  "role_id",      "role_name"},
        {},
        [this](const FieldMap& f, const httplib::Request&) {
            const auto user = userOfToken(f);
            // The token must resolve to a user, and user_id must equal that user's id in decimal;
            // otherwise the reply is 401.
            if (!user || f.at("user_id") != std::to_string(user->id))
                return failReply(QStringLiteral("请先登录"), 401);
            // order_type must literally be the text "order_type", and gateway must be "1".
            if (f.at("order_type") != "order_type" || f.at("gateway") != "1")
                return failReply(QStringLiteral("订单参数错误"));
            if (f.at("product_id").empty())
                return failReply(QStringLiteral("商品不存在"));
            QJsonObject fields;
            // The order keeps every request field as JSON except the secret ones, so access_token
            // is never stored.
            for (const auto& [name, value] : f)
                if (!SandboxLog::isSecretField(name))
                    fields[q(name)] = q(value);
            const std::string orderId = store->createOrder(user->id, f.at("app_order_id"), f.at("product_id"),
                                                           f.at("product_name"), toJson(fields));
            log.line("order " + orderId + " created for " +
                     SandboxLog::maskedValue("username", user->username) + ", product " + f.at("product_id"));
            return okReply(QStringLiteral("下单成功"), QJsonObject{{"order_id", q(orderId)}});
        }};

    endpoints["pay/QrCodePay"] = {
        {"app_id", "order_id", "type"}, {}, [this](const FieldMap& f, const httplib::Request& req) {
            const auto order = store->order(f.at("order_id"));
            if (!order)
                return failReply(QStringLiteral("订单不存在"), 404);
            // type must equal a configured pay way id in decimal, so "01" does not match id 1.
            bool known = false;
            for (const PayWayOption& way : options.payWays)
                known |= std::to_string(way.id) == f.at("type");
            if (!known)
                return failReply(QStringLiteral("不支持的支付方式"));
            // Recording that the QR code was shown is what starts the demo clock in settleDemo.
            store->markQrShown(order->orderId, f.at("type"));
            // This points at the /qr/ path that handleGet serves as a PNG.
            const std::string url = publicRoot(req) + "/qr/" + order->orderId + "/" + f.at("type") + ".png";
            return okReply(QStringLiteral("获取成功"),
                           QJsonObject{{"qrcodeUrl", q(url)}, {"order_id", q(order->orderId)}});
        }};

    endpoints["pay/unifiedCheck"] = {
        {"app_id", "order_id"}, {}, [this](const FieldMap& f, const httplib::Request&) {
            auto order = store->order(f.at("order_id"));
            if (!order)
                return failReply(QStringLiteral("订单不存在"), 404);
            // settleDemo runs on every check, so in demo mode polling is what finally marks the
            // order paid.
            const OrderRecord settled = settleDemo(*order);
            if (settled.status == "paid") {
                QJsonObject reply =
                    okReply(QStringLiteral("支付成功"), QJsonObject{{"order_id", q(settled.orderId)}});
                // A paid order is told apart from a waiting one only by code 201 in place of
                // okReply's own code.
                reply["code"] = 201;
                return reply;
            }
            return okReply(QStringLiteral("等待支付"), QJsonObject{{"order_id", q(settled.orderId)}});
        }};
}

} // namespace sandbox
