#include "sdk/core/LogMasking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace sdk {

const QString kLogMask = QStringLiteral("******");

namespace {

const QStringList& secretFields()
{
    static const QStringList names{"password", "newpwd", "newpwd2", "access_token"};
    return names;
}

QJsonValue maskedValue(const QJsonValue& value);

QJsonObject maskedObject(const QJsonObject& object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), isSecretField(it.key()) ? QJsonValue(kLogMask) : maskedValue(it.value()));
    return out;
}

QJsonValue maskedValue(const QJsonValue& value)
{
    if (value.isObject())
        return maskedObject(value.toObject());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray())
            out.append(maskedValue(element));
        return out;
    }
    return value;
}

} // namespace

bool isSecretField(const QString& name)
{
    return secretFields().contains(name);
}

QVariantMap maskedFields(const QVariantMap& fields)
{
    QVariantMap out = fields;
    for (auto it = out.begin(); it != out.end(); ++it)
        if (isSecretField(it.key()))
            it.value() = kLogMask;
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
            QJsonDocument(maskedValue(document.array()).toArray()).toJson(QJsonDocument::Compact));
    }
    // Not JSON (a form body, an error page, a cut-off reply): mask what looks like a secret member.
    // A form value runs to the next '&' only when that '&' starts another "name="; values of the
    // SDK's own bodies are not encoded and may hold '&' themselves, so the mask errs on the long
    // side.
    static const QRegularExpression formField(
        QStringLiteral("(^|&)(password|newpwd2|newpwd|access_token)=(.*?)(?=&[A-Za-z_][A-Za-z0-9_]*=|$)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression jsonMember(QStringLiteral(
        "(\"(?:password|newpwd2|newpwd|access_token)\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"?|[^,}\\s]*)"));
    QString out = text;
    out.replace(formField, QStringLiteral("\\1\\2=") + kLogMask);
    out.replace(jsonMember, QStringLiteral("\\1\"") + kLogMask + '"');
    return out;
}

} // namespace sdk
