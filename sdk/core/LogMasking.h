// The one place where request and reply texts are made fit for a log (mylog.ini and the debug
// output). Values that a log must not show are replaced:
// - secrets (password, newpwd, newpwd2, access_token) and personal data (identity-card number
//   "identity", legal name "name"/"real_name", e-mail address "email", SMS and e-mail codes
//   "verify_code"/"code") by a fixed mask;
// - phone numbers ("phone", "mobile", and a "username" that is a phone number, as a phone login
//   makes it) by the mask followed by their last four characters.
// The reply envelope's numeric "code" is a status, not a verification code, and stays.
#pragma once

#include <QString>
#include <QVariantMap>

namespace sdk {

extern const QString kLogMask;

// What a log shows for the value of the field `name`: the value itself, or its mask.
QString maskedValue(const QString& name, const QString& value);

// The parameter map with every value a log must not show masked.
QVariantMap maskedFields(const QVariantMap& fields);

// A reply or body text with the values a log must not show masked: JSON texts member by member at
// any depth, anything else by "name=value" (form) and "\"name\":value" patterns.
QString maskedText(const QString& text);

} // namespace sdk
