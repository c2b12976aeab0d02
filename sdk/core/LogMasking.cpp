#include "sdk/core/LogMasking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace sdk {

const QString kLogMask = QStringLiteral("******");

namespace {

enum class Masking
{
    None,     // shown as it is
    Whole,    // the mask
    LastFour, // the mask and the last four characters
    Shapes,   // what looks like a phone number, identity number or e-mail address in it masked
};

// "mobile_phone", "mobilePhone" and "MobilePhone" are one name to the service's relatives.
QString normalisedName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        if (c != '_' && c != '-')
            out += c.toLower();
    return out;
}

// A phone number as a user name: digits only (an international '+' in front allowed), at least
// seven of them. Ordinary user names have letters.
bool looksLikePhone(const QString& value)
{
    static const QRegularExpression phone(QStringLiteral("^\\+?[0-9]{7,}$"));
    return phone.match(value).hasMatch();
}

Masking maskingOf(const QString& name, const QString& value)
{
    static const QSet<QString> whole{
        "password",    "passwd",       "pwd",         "newpwd",         "newpwd2",      "oldpwd",
        "newpassword", "oldpassword",  "accesstoken", "refreshtoken",   "token",        "secret",
        "appsecret",   "identity",     "idcard",      "idcardno",       "idcardnumber", "idno",
        "idnumber",    "identitycard", "identityno",  "identitynumber", "certno",       "name",
        "realname",    "truename",     "legalname",   "email",          "mail",         "emailaddress",
        "verifycode",  "smscode",      "code"};
    static const QSet<QString> phones{"phone",    "mobile", "mobilephone", "phonenumber", "phoneno",
                                      "mobileno", "tel",    "telephone",   "cellphone",   "bindphone"};
    static const QSet<QString> userNames{"username", "account"};
    // Made by the SDK itself and never personal; a device id or signature is hexadecimal, in which
    // a run of digits is chance.
    static const QSet<QString> ownValues{"sign", "imei", "deviceid", "uuid", "timestamp"};
    const QString normalised = normalisedName(name);
    if (whole.contains(normalised))
        return Masking::Whole;
    if (phones.contains(normalised) || (userNames.contains(normalised) && looksLikePhone(value)))
        return Masking::LastFour;
    if (ownValues.contains(normalised))
        return Masking::None;
    return Masking::Shapes;
}

// Mainland mobile numbers (with or without +86), other international numbers written with '+',
// identity-card numbers (18 characters with a birth date inside) and e-mail addresses, wherever
// they stand in a text; a longer run of digits (an order number) is not one of them.
QString maskedShapes(const QString& text)
{
    bool candidate = false;
    for (const QChar c : text)
        if (c.isDigit() || c == '@') {
            candidate = true;
            break;
        }
    if (!candidate)
        return text;
    static const QRegularExpression shapes(QStringLiteral(
        "(?<email>[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)+)"
        "|(?<identity>(?<![0-9])[1-9][0-9]{5}(?:18|19|20)[0-9]{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12][0-9]|3[01])"
        "[0-9]{3}[0-9Xx](?![0-9]))"
        "|(?<phone>(?<![0-9])(?:\\+?86)?1[3-9][0-9]{9}(?![0-9])|\\+[0-9]{8,15}(?![0-9]))"));
    QString out;
    int done = 0;
    QRegularExpressionMatchIterator matches = shapes.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out += text.mid(done, match.capturedStart() - done);
        const QString phone = match.captured("phone");
        out += phone.isEmpty() ? kLogMask : kLogMask + phone.right(4);
        done = match.capturedEnd();
    }
    return done == 0 ? text : out + text.mid(done);
}

QString applied(Masking masking, const QString& value)
{
    switch (masking) {
    case Masking::None:
        return value;
    case Masking::Whole:
        return kLogMask;
    case Masking::LastFour:
        return value.size() > 4 ? kLogMask + value.right(4) : kLogMask;
    case Masking::Shapes:
        return maskedShapes(value);
    }
    return kLogMask;
}

QJsonValue maskedJson(const QJsonValue& value);

QJsonObject maskedObject(const QJsonObject& object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        // The envelope's status code is a number; a verification code travels as text.
        if (it.key() == QLatin1String("code") && !value.isString()) {
            out.insert(it.key(), maskedJson(value));
            continue;
        }
        if (value.isString()) {
            out.insert(it.key(), applied(maskingOf(it.key(), value.toString()), value.toString()));
            continue;
        }
        const QString text = value.isDouble() ? QString::number(value.toDouble(), 'f', 0) : QString();
        const Masking masking = maskingOf(it.key(), text);
        // A number, object or array under a name that is masked whole is masked whole; otherwise
        // its members are looked at one by one (a number has no shape of its own).
        if (masking == Masking::Whole || masking == Masking::LastFour)
            out.insert(it.key(), applied(masking, text));
        else
            out.insert(it.key(), maskedJson(value));
    }
    return out;
}

QJsonValue maskedJson(const QJsonValue& value)
{
    if (value.isObject())
        return maskedObject(value.toObject());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray())
            out.append(element.isString() ? QJsonValue(maskedShapes(element.toString()))
                                          : maskedJson(element));
        return out;
    }
    return value;
}

// Replaces what each match of `pattern` captured as value (group "value"), by the masking of the
// field it names (group "name"). `quoted`: the captured value may carry its JSON quotes.
QString replaceValues(const QString& text, const QRegularExpression& pattern, bool quoted)
{
    QString out;
    int done = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString value = match.captured("value");
        const bool isString = value.startsWith('"');
        if (quoted && match.captured("name") == QLatin1String("code") && !isString)
            continue; // the envelope's status code
        if (isString && quoted) {
            value = value.mid(1);
            if (value.endsWith('"') && !value.endsWith(QLatin1String("\\\"")))
                value.chop(1);
        }
        const Masking masking = maskingOf(match.captured("name"), value);
        // Shapes are looked for in the whole text afterwards.
        if (masking == Masking::None || masking == Masking::Shapes)
            continue;
        const QString masked = applied(masking, value);
        out += text.mid(done, match.capturedStart("value") - done);
        out += quoted ? '"' + masked + '"' : masked;
        done = match.capturedEnd("value");
    }
    return out + text.mid(done);
}

} // namespace

QString maskedValue(const QString& name, const QString& value)
{
    return applied(maskingOf(name, value), value);
}

QVariantMap maskedFields(const QVariantMap& fields)
{
    QVariantMap out = fields;
    for (auto it = out.begin(); it != out.end(); ++it) {
        const QString value = it.value().toString();
        const QString masked = applied(maskingOf(it.key(), value), value);
        if (masked != value)
            it.value() = masked;
    }
    return out;
}

QString maskedText(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && !document.isNull()) {
        if (document.isObject())
            return QString::fromUtf8(
                QJsonDocument(maskedObject(document.object())).toJson(QJsonDocument::Compact));
        return QString::fromUtf8(
            QJsonDocument(maskedJson(document.array()).toArray()).toJson(QJsonDocument::Compact));
    }
    // Not JSON (a form body, an error page, a cut-off reply): mask what looks like such a member.
    // A form value is percent-encoded, so it runs to the next '&'.
    static const QRegularExpression formField(
        QStringLiteral("(?:^|&)(?<name>[A-Za-z_][A-Za-z0-9_]*)=(?<value>[^&]*)"));
    static const QRegularExpression jsonMember(QStringLiteral(
        "\"(?<name>[A-Za-z_][A-Za-z0-9_]*)\"\\s*:\\s*(?<value>\"(?:[^\"\\\\]|\\\\.)*\"?|[^,}\\]\\s]*)"));
    return maskedShapes(replaceValues(replaceValues(text, formField, false), jsonMember, true));
}

} // namespace sdk
