// The one place where request and reply texts are made fit for a log (mylog.ini and the debug
// output). Values that a log must not show are replaced, by the name of their field and by their
// shape:
// - secrets (passwords, new passwords, tokens) and personal data (identity-card number, legal
//   name, e-mail address, SMS and e-mail codes) by a fixed mask, under every name the service
//   and its relatives use for them ("identity", "id_card", "real_name", "realname", ...);
// - phone numbers ("phone", "mobile", "mobile_phone", ..., and a user name made of digits, as a
//   phone login makes it) by the mask followed by their last four characters;
// - in any other value (a user name such as "m13912345678", a service message), what has the
//   shape of a mobile number, an identity-card number or an e-mail address, the same way.
// The reply envelope's numeric "code" is a status, not a verification code, and stays. Values the
// SDK makes itself (device id, signature, captcha id, time stamp) are not searched for shapes.
#pragma once

#include <QString>
#include <QVariantMap>

namespace sdk {

extern const QString kLogMask;

// What a log shows for the value of the field `name`: the value itself, or it masked.
QString maskedValue(const QString& name, const QString& value);

// The parameter map with every value a log must not show masked.
QVariantMap maskedFields(const QVariantMap& fields);

// A reply or body text with the values a log must not show masked: JSON texts member by member at
// any depth, anything else by "name=value" (form) and "\"name\":value" patterns and then by shape.
QString maskedText(const QString& text);

} // namespace sdk
