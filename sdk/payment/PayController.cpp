/*
 * Reads the payment replies that carry one text each, decides when a status reply means paid, and
 * builds and posts the order request. orderFields mixes HttpUtils common fields, the current
 * session's token and user id from the SDK context, and the ten gamePay texts. createOrder posts
 * that map and hands each reply to one of its two callbacks.
 */
#include "sdk/payment/PayController.h"

#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"

namespace sdk {

namespace {

// The common fields and one text member of the "data" object.
template <typename Record>
Record readReply(const QJsonObject& reply, const char* member, QString Record::*field)
{
    Record result;
    // Assigning through the CommonData base fills success, msg and data from the reply and leaves
    // the record's own field empty.
    static_cast<CommonData&>(result) = CommonData::fromReply(reply);
    // A missing member or a non-string value reads as empty text: {"data":{"order_id":42}} gives
    // an empty order_id.
    result.*field = result.data.value(QLatin1String(member)).toString();
    // The record carries its one member alone.
    result.data = QJsonObject();
    return result;
}

} // namespace

OrderIdData OrderIdData::fromReply(const QJsonObject& reply)
{
    return readReply<OrderIdData>(reply, "order_id", &OrderIdData::order_id);
}

QrCodePayData QrCodePayData::fromReply(const QJsonObject& reply)
{
    return readReply<QrCodePayData>(reply, "qrcodeUrl", &QrCodePayData::qrcodeUrl);
}

bool isPaidReply(const QJsonObject& reply)
{
    // Both values are read by type: a "code" sent as the string "201" reads as 0, and a missing
    // "success" reads as false, so either counts as unpaid.
    return reply.value("success").toBool() && reply.value("code").toInt() == 201;
}

QVariantMap PayController::orderFields(const PayRequest& request)
{
    HttpUtils& client = HttpUtils::instance();
    // The session is read when the order is built, so the order goes under the account logged in
    // at that moment.
    const AccountSession& session = sdkContext().session;
    QVariantMap fields;
    fields.insert("app_id", client.common("app_id"));
    fields.insert("promote_id", client.common("promote_id"));
    fields.insert("access_token", session.access_token);
    fields.insert("user_id", session.user_id);
    fields.insert("product_name", request.product_name);
    fields.insert("product_id", request.product_id);
    fields.insert("account", request.account);
    fields.insert("app_order_id", request.app_order_id);
    fields.insert("order_type", QStringLiteral("order_type"));
    fields.insert("app_name", client.common("gamename"));
    fields.insert("gamename", client.common("gamename"));
    fields.insert("version", client.common("version"));
    fields.insert("imei", client.common("imei"));
    fields.insert("gateway", QStringLiteral("1"));
    fields.insert("channel", client.common("channel"));
    fields.insert("platform", client.common("platform"));
    fields.insert("extra", request.extra);
    fields.insert("extend", request.extend);
    fields.insert("server_id", request.server_id);
    fields.insert("server_name", request.server_name);
    fields.insert("role_id", request.role_id);
    fields.insert("role_name", request.role_name);
    return fields;
}

void PayController::createOrder(const PayRequest& request, std::function<void(const QString&)> onOrder,
                                std::function<void(const QString&)> onRefused)
{
    // The fields are built at call time; the handler captures only the two callbacks.
    HttpUtils::instance().post(
        orderFields(request), "PayMulti/createOrder", [onOrder, onRefused](const QJsonObject& reply) {
            const OrderIdData order = OrderIdData::fromReply(reply);
            // Three cases: success with an order id opens payment, success without one is a
            // refusal with the message or "parse error:", and failure is a refusal with the
            // service's message even when empty.
            if (order.success && !order.order_id.isEmpty())
                onOrder(order.order_id);
            else if (order.success)
                // No order to pay and nothing to poll: the game hears it as
                // a refusal, in the service's words if it gave any.
                onRefused(order.msg.isEmpty() ? QStringLiteral("parse error:") : order.msg);
            else
                onRefused(order.msg);
        });
}

} // namespace sdk
