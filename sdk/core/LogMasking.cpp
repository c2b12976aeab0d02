#include "sdk/core/LogMasking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace sdk {

const QString kLogMask = QStringLiteral("******");

namespace {

enum class Masking
{
    None,
    Whole,    // the mask
    LastFour, // the mask and the last four characters
};

// A phone number as a user name: digits only (an international '+' in front allowed), at least
// seven of them. Ordinary user names have letters.
bool looksLikePhone(const QString& value)
{
    static const QRegularExpression phone(QStringLiteral("^\\+?[0-9]{7,}$"));
    return phone.match(value).hasMatch();
}

Masking maskingOf(const QString& name, const QString& value)
{
    static const QStringList whole{"password", "newpwd",    "newpwd2", "access_token", "identity",
                                   "name",     "real_name", "email",   "verify_code",  "code"};
    static const QStringList phones{"phone", "mobile"};
    if (whole.contains(name))
        return Masking::Whole;
    if (phones.contains(name) || (name == QLatin1String("username") && looksLikePhone(value)))
        return Masking::LastFour;
    return Masking::None;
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
        const QString text = value.isDouble() ? QString::number(value.toDouble(), 'f', 0) : value.toString();
        const Masking masking = maskingOf(it.key(), text);
        out.insert(it.key(),
                   masking == Masking::None ? maskedJson(value) : QJsonValue(applied(masking, text)));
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
            out.append(maskedJson(element));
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
        if (masking == Masking::None)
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
        const Masking masking = maskingOf(it.key(), value);
        if (masking != Masking::None)
            it.value() = applied(masking, value);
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
    return replaceValues(replaceValues(text, formField, false), jsonMember, true);
}

} // namespace sdk
