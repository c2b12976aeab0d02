// Turns one gamePay call into an order on the SDK web service; the payment window takes over
// once the order exists. Lives only for the call; the reply handler keeps just the callback.
#pragma once

#include "sdk/core/SdkRecords.h"

#include <QObject>
#include <QString>

#include <functional>

namespace sdk {

// The ten texts of a gamePay call, in call order.
struct PayRequest
{
    QString product_id;
    QString server_id;
    QString server_name;
    QString role_id;
    QString role_name;
    QString product_name;
    QString extra;
    QString app_order_id;
    QString account;
    QString extend;
};

struct OrderIdData : CommonData
{
    QString order_id;

    static OrderIdData fromReply(const QJsonObject& reply);
};

class PayController : public QObject
{
public:
    // Posts "PayMulti/createOrder". An order opens the payment window; a refusal calls
    // `onPayResult` once with the service's message.
    void createOrder(const PayRequest& request, std::function<void(const QString&)> onPayResult);

    static QVariantMap orderFields(const PayRequest& request);
};

} // namespace sdk
