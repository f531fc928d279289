/*
 * Serializes the profile to compact JSON and parses it back, strictly by type. fromJson rejects
 * bytes that don't parse, a root that isn't an object, a missing or non-string preferredLanguage,
 * and a name or resumeText that is neither a string nor null.
 */
#include "context/UserProfile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// False when the key holds something other than a string or null.
bool readOptionalString(const QJsonObject& object, const QString& key, std::optional<QString>* out) {
    const QJsonValue value = object.value(key);
    // A missing key and a null both read as no value, so fields that toJson leaves out come back
    // as nullopt.
    if (value.isUndefined() || value.isNull()) {
        *out = std::nullopt;
        return true;
    }
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

} // namespace

QByteArray UserProfile::toJson() const {
    QJsonObject object;
    if (name)
        object.insert(QStringLiteral("name"), *name);
    // Always written, because fromJson refuses a profile without it.
    object.insert(QStringLiteral("preferredLanguage"), preferredLanguage);
    if (resumeText)
        object.insert(QStringLiteral("resumeText"), *resumeText);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<UserProfile> UserProfile::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue language = object.value(QStringLiteral("preferredLanguage"));
    // A missing key gives an undefined value, which fails this test, so parsing never falls back
    // to the struct's default language.
    if (!language.isString())
        return std::nullopt;

    UserProfile profile;
    profile.preferredLanguage = language.toString();
    if (!readOptionalString(object, QStringLiteral("name"), &profile.name) ||
        !readOptionalString(object, QStringLiteral("resumeText"), &profile.resumeText))
        return std::nullopt;
    return profile;
}
