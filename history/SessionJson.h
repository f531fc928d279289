#pragma once

#include "history/InterviewSession.h"
#include "history/QAPair.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

// The on-disk form of session records: one compact JSON object per session, upper-case UUID text,
// time stamps as ISO 8601 UTC with whole seconds and a Z. Reading is strict about required keys and
// value types and ignores keys it does not know.
namespace SessionJson {

// Either a value or a message saying why there is none.
template <typename T> class Result {
public:
    static Result success(T value) { return Result(std::move(value), {}); }
    static Result failure(QString error) { return Result(std::nullopt, std::move(error)); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const QString& error() const { return m_error; }

private:
    Result(std::optional<T> value, QString error)
        : m_value(std::move(value))
        , m_error(std::move(error)) {}

    std::optional<T> m_value;
    QString m_error;
};

QString uuidText(const QUuid& id);
std::optional<QUuid> parseUuid(const QString& text);

// Empty when the date cannot be written in the fixed form (invalid, or outside years 1 to 9999).
QString timestampText(const QDateTime& timestamp);
std::optional<QDateTime> parseTimestamp(const QString& text);

QJsonObject pairToJson(const QAPair& pair);
Result<QAPair> pairFromJson(const QJsonValue& json);

Result<QJsonObject> sessionToJson(const InterviewSession& session);
Result<InterviewSession> sessionFromJson(const QJsonValue& json);

Result<QByteArray> encode(const InterviewSession& session);
Result<InterviewSession> decode(const QByteArray& bytes);

} // namespace SessionJson
