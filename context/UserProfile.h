#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The user's interview defaults, used when the candidate context is empty.
struct UserProfile {
    std::optional<QString> name;
    QString preferredLanguage = QStringLiteral("Python");
    std::optional<QString> resumeText;

    static UserProfile defaultProfile() { return UserProfile(); }

    // Compact JSON; absent fields are left out.
    QByteArray toJson() const;
    // Nothing unless the bytes are a JSON object with a string "preferredLanguage"; "name" and
    // "resumeText" may be missing or null, but not of another type.
    static std::optional<UserProfile> fromJson(const QByteArray& json);

    bool operator==(const UserProfile&) const = default;
};
