/*
 * Builds the two compiled-in publisher profiles from build-time settings. When a service root is
 * given, it moves every address of both profiles onto that root. makeProfile assembles one
 * profile's addresses, and rebaseUrl swaps the scheme and authority of each address.
 */
#include "sdk/core/PublisherProfiles.h"

#include "sdk/core/SdkDeployment.h"

#include <QUrl>

namespace sdk {
namespace {

PublisherProfile makeProfile(const QString& name, const QString& serviceBase, const QString& site,
                             const QString& picturePrefix)
{
    PublisherProfile profile;
    profile.name = name;
    profile.language = QStringLiteral("cn");
    // baseUrl always ends in exactly one added slash, so relative paths can be appended directly;
    // "x/" stays "x/".
    profile.baseUrl = serviceBase.endsWith('/') ? serviceBase : serviceBase + '/';
    profile.forumUrl = site + QStringLiteral("/forum/usercenter");
    profile.servicePageTemplate =
        QStringLiteral(SELKA_SDK_SERVICE_PAGE_ROOT) + "/?type=%1&channel_app_id=%2&port=%3&language=cn";
    profile.iconUrl = site + "/vqlogin/images/" + picturePrefix + "_icon.png";
    profile.logoUrl = site + "/vqlogin/images/" + picturePrefix + "_logo.png";
    return profile;
}

} // namespace

QString rebaseUrl(const QString& url, const QString& root)
{
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return url;
    const int pathStart = url.indexOf('/', schemeEnd + 3);
    QString base = root;
    while (base.endsWith('/'))
        base.chop(1);
    return base + (pathStart < 0 ? QString() : url.mid(pathStart));
}

QList<PublisherProfile> publisherProfiles(const QString& serviceRoot)
{
    QList<PublisherProfile> profiles{
        makeProfile("vq", SELKA_SDK_VQ_SERVICE_URL, SELKA_SDK_VQ_SITE_ROOT, "2155"),
        makeProfile("nimbra", SELKA_SDK_NIMBRA_SERVICE_URL, SELKA_SDK_NIMBRA_SITE_ROOT, "pc"),
    };
    // An empty root keeps the built-in addresses.
    if (serviceRoot.isEmpty())
        return profiles;
    for (PublisherProfile& profile : profiles) {
        // The page template is rebased too; its placeholders sit after the path, so they survive.
        for (QString* url : {&profile.baseUrl, &profile.forumUrl, &profile.servicePageTemplate,
                             &profile.iconUrl, &profile.logoUrl})
            *url = rebaseUrl(*url, serviceRoot);
    }
    return profiles;
}

} // namespace sdk
