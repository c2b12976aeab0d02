// The override file's value ("sdkSettings.ini", key Section/sdkParam): the text as written, and
// the same bytes as the JSON inside the Base64, so the JSON reader is reached on every input.
#include "sdk/core/OverrideFile.h"
#include "sdk/core/SdkContext.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const QString& value : {QString::fromLatin1(bytes), QString::fromLatin1(bytes.toBase64())}) {
        QVariantMap common;
        QString secret;
        sdk::DeploymentOverrides deployment;
        sdk::applyOverrideValue(value, common, secret, deployment);
    }
    return 0;
}
