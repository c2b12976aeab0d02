#include "sdk/core/SdkContext.h"

#include "sdk/core/PublisherProfiles.h"

#include <QCoreApplication>

namespace sdk {

SdkContext& sdkContext()
{
    // Deliberately leaked: windows and replies may still reach it while the process shuts down.
    static SdkContext* context = new SdkContext;
    return *context;
}

void SdkContext::selectProfile(const QString& name)
{
    for (const PublisherProfile& known : publisherProfiles(deployment.serviceRoot)) {
        if (known.name == name) {
            profile = known;
            break;
        }
    }
    if (translator.load(":/resource/ts/" + profile.name + ".qm") && QCoreApplication::instance())
        QCoreApplication::installTranslator(&translator);
    channel = profile.name;
}

} // namespace sdk
