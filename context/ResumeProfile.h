#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// The candidate's resume as the backend extracted it, plus the short summary built from it.
struct ResumeProfile {
    Q_GADGET
    Q_PROPERTY(QString name READ nameText)
    Q_PROPERTY(bool hasName READ hasName)
    Q_PROPERTY(int yearsOfExperience READ yearsValue)
    Q_PROPERTY(bool hasYearsOfExperience READ hasYears)
    Q_PROPERTY(QStringList techStack MEMBER techStack)
    Q_PROPERTY(QStringList companies MEMBER companies)
    Q_PROPERTY(QStringList projects MEMBER projects)
    Q_PROPERTY(QStringList responsibilities MEMBER responsibilities)
    Q_PROPERTY(QString compactSummary MEMBER compactSummary)

public:
    std::optional<QString> name;
    std::optional<qint64> yearsOfExperience;
    QStringList techStack;
    QStringList companies;
    QStringList projects;
    QStringList responsibilities;
    QString compactSummary;

    // Builds the fields from an extracted or stored dictionary: a field of the wrong type is
    // absent (or empty), never an error. `compactSummary` is left for the caller.
    static ResumeProfile fromFields(const QVariantMap& fields);
    // The stored form: "name" and "yearsOfExperience" are left out when absent.
    QVariantMap toMap() const;

    // A whole number, from JSON or from the settings store; 4.5, "4" and true are not.
    static std::optional<qint64> integerValue(const QVariant& value);
    // The list when every entry is a string, otherwise nothing.
    static std::optional<QStringList> stringListValue(const QVariant& value);

    bool operator==(const ResumeProfile&) const = default;

private:
    QString nameText() const { return name.value_or(QString()); }
    bool hasName() const { return name.has_value(); }
    int yearsValue() const { return static_cast<int>(yearsOfExperience.value_or(0)); }
    bool hasYears() const { return yearsOfExperience.has_value(); }
};

Q_DECLARE_METATYPE(ResumeProfile)
