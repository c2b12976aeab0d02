// The one place where request and reply texts are made fit for a log: the values of the secret
// fields (password, newpwd, newpwd2, access_token) are replaced by a fixed mask.
#pragma once

#include <QString>
#include <QVariantMap>

namespace sdk {

extern const QString kLogMask;

bool isSecretField(const QString& name);

// The parameter map with every secret value masked.
QVariantMap maskedFields(const QVariantMap& fields);

// A reply or body text with the values of secret members masked: JSON texts member by member at
// any depth, anything else by "name=value" and "\"name\":value" patterns.
QString maskedText(const QString& text);

} // namespace sdk
