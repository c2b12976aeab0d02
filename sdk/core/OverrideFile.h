// "sdkSettings.ini" in the working folder: lets an installation replace the application
// parameters the game passes, and point the SDK at another service and certificate authority.
#pragma once

#include <QString>
#include <QVariantMap>

namespace sdk {

struct DeploymentOverrides;

// Working folder + "/sdkSettings.ini" (a file inside the working folder, not at the file-system
// root).
QString overrideFilePath();

// Reads key "Section/sdkParam": Base64 of UTF-8 JSON. Applies appId, promoteId, bundleId and
// appSecret to `common` / `secret`, and serviceRoot, caFile and gameBoxPort to `deployment`.
// Returns false when the value is empty or not JSON; then nothing changes.
bool loadOverrideFile(QVariantMap& common, QString& secret, DeploymentOverrides& deployment);

// Same, from the value text itself.
bool applyOverrideValue(const QString& value, QVariantMap& common, QString& secret,
                        DeploymentOverrides& deployment);

} // namespace sdk
