/*
 * Converts loosely typed values from a parsed reply or from stored settings into the profile's
 * typed fields, and back into a map for storage. integerValue and stringListValue each return
 * nothing for a value of the wrong shape. fromFields turns that nothing into an absent name or
 * years, or an empty list, rather than failing. toMap writes the fields back under the same keys
 * that fromFields reads, plus the summary.
 */
#include "context/ResumeProfile.h"

#include <QVariantList>
#include <cmath>
#include <limits>

std::optional<qint64> ResumeProfile::integerValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    // An unsigned value above the largest qint64 would wrap to a negative number on the cast, so
    // it counts as no number.
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong number = value.toULongLong();
        if (number > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // JSON has one number type; only a whole value counts as a number of years.
        const double number = value.toDouble();
        // 5.0 gives 5, while 4.5, infinity, NaN and anything beyond ±9.0e15, such as 1e16, give
        // nothing.
        if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> ResumeProfile::stringListValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList list;
    for (const QVariant& entry : value.toList()) {
        // One non-string entry rejects the whole list, so ["C++", 3] gives nothing. An empty list
        // gives an empty QStringList, not nothing.
        if (entry.typeId() != QMetaType::QString)
            return std::nullopt;
        list.append(entry.toString());
    }
    return list;
}

ResumeProfile ResumeProfile::fromFields(const QVariantMap& fields) {
    ResumeProfile profile;
    if (const QVariant name = fields.value(QStringLiteral("name")); name.typeId() == QMetaType::QString)
        profile.name = name.toString();
    profile.yearsOfExperience = integerValue(fields.value(QStringLiteral("yearsOfExperience")));
    profile.techStack = stringListValue(fields.value(QStringLiteral("techStack"))).value_or(QStringList());
    profile.companies = stringListValue(fields.value(QStringLiteral("companies"))).value_or(QStringList());
    profile.projects = stringListValue(fields.value(QStringLiteral("projects"))).value_or(QStringList());
    profile.responsibilities =
        stringListValue(fields.value(QStringLiteral("responsibilities"))).value_or(QStringList());
    return profile;
}

QVariantMap ResumeProfile::toMap() const {
    QVariantMap map;
    if (name)
        map.insert(QStringLiteral("name"), *name);
    if (yearsOfExperience)
        map.insert(QStringLiteral("yearsOfExperience"), *yearsOfExperience);
    map.insert(QStringLiteral("techStack"), techStack);
    map.insert(QStringLiteral("companies"), companies);
    map.insert(QStringLiteral("projects"), projects);
    map.insert(QStringLiteral("responsibilities"), responsibilities);
    // The lists and the summary are written even when empty, so every stored map has these five
    // keys.
    map.insert(QStringLiteral("compactSummary"), compactSummary);
    return map;
}
