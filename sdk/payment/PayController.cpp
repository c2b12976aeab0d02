#include "sdk/payment/PayController.h"

#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"
#include "sdk/core/SdkWindows.h"

namespace sdk {

OrderIdData OrderIdData::fromReply(const QJsonObject& reply)
{
    OrderIdData result;
    static_cast<CommonData&>(result) = CommonData::fromReply(reply);
    result.order_id = result.data.value("order_id").toString();
    // The record carries the order id alone.
    result.data = QJsonObject();
    return result;
}

QVariantMap PayController::orderFields(const PayRequest& request)
{
    HttpUtils& client = HttpUtils::instance();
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

void PayController::createOrder(const PayRequest& request, std::function<void(const QString&)> onPayResult)
{
    HttpUtils::instance().post(orderFields(request), "PayMulti/createOrder",
                               [onPayResult](const QJsonObject& reply) {
                                   const OrderIdData order = OrderIdData::fromReply(reply);
                                   if (order.success)
                                       sdkWindows().showPayment(order.order_id);
                                   else
                                       onPayResult(order.msg);
                               });
}

} // namespace sdk
