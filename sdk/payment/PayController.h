// Turns one gamePay call into an order on the SDK web service; the caller's payment window takes
// over once the order exists. Lives only for the call; the reply handler keeps just the callback.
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

struct QrCodePayData : CommonData
{
    QString qrcodeUrl;

    static QrCodePayData fromReply(const QJsonObject& reply);
};

// "pay/unifiedCheck": paid when "success" is true and "code" reads as the integer 201.
bool isPaidReply(const QJsonObject& reply);

class PayController : public QObject
{
public:
    // Posts "PayMulti/createOrder". An order goes to `onOrder` (which opens the payment window); a
    // refusal calls `onRefused` once with the service's message. A reply that names no order is a
    // refusal too (its message, or "parse error:" when it has none).
    void createOrder(const PayRequest& request, std::function<void(const QString& orderId)> onOrder,
                     std::function<void(const QString& message)> onRefused);

    static QVariantMap orderFields(const PayRequest& request);
};

} // namespace sdk
