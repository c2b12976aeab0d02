#include "sdk/widgets/PublisherLogo.h"

#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"

#include <QImage>
#include <QLabel>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>

namespace sdk {

void showPublisherLogo(QLabel* label)
{
    HttpUtils& client = HttpUtils::instance();
    const QString logo = sdkContext().profile.logoUrl;
    if (logo.isEmpty())
        return;
    QNetworkReply* reply = client.getPicture(QUrl(logo));
    QPointer<QLabel> target = label;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, target] {
        reply->deleteLater();
        QImage image;
        if (!target || reply->error() != QNetworkReply::NoError || !image.loadFromData(reply->readAll()))
            return;
        if (image.depth() == 1) // a monochrome logo is shown in colour depth
            image = image.convertToFormat(QImage::Format_RGB888);
        target->setScaledContents(true);
        target->setPixmap(QPixmap::fromImage(image));
    });
}

} // namespace sdk
