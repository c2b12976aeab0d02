// Replies of the SDK web service: the body text parsed as the SDK parses it, read into every
// record the SDK makes of a reply, and masked for its log.
#include "sdk/core/LogMasking.h"
#include "sdk/core/SdkRecords.h"
#include "sdk/payment/PayController.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    (void)sdk::maskedText(text);
    if (error.error != QJsonParseError::NoError)
        return 0;
    const QJsonObject reply = document.object();
    (void)sdk::CommonData::fromReply(reply);
    (void)sdk::ImageData::fromReply(reply);
    (void)sdk::LoginConfig::fromReply(reply);
    (void)sdk::OrderIdData::fromReply(reply);
    (void)sdk::maskedFields(reply.toVariantMap());
    return 0;
}
