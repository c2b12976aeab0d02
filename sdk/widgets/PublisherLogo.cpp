/*
 * Fetches the selected profile's logo URL and shows the picture stretched over the label once it
 * arrives; without a URL nothing is requested.
 */
#include "sdk/widgets/PublisherLogo.h"

#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>

namespace sdk {

void showPublisherLogo(QLabel* label)
{
    HttpUtils& client = HttpUtils::instance();
    const QString logo = sdkContext().profile.logoUrl;
    if (logo.isEmpty())
        return;
    // The QPointer lets the reply detect a label deleted while the request was out.
    QPointer<QLabel> target = label;
    client.getPicture(QUrl(logo), label, [target](const TransportResult& picture) {
        QImage image;
        // A missing label, a failed request or data that is not an image leaves the label as it
        // was.
        if (!target || !picture.succeeded() || !image.loadFromData(picture.body))
            return;
        if (image.depth() == 1) // a monochrome logo is shown in colour depth
            image = image.convertToFormat(QImage::Format_RGB888);
        target->setScaledContents(true);
        target->setPixmap(QPixmap::fromImage(image));
    });
}

} // namespace sdk
