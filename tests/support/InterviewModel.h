#pragma once

#include "tests/support/FakeModelServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zaz::test {

// Plays the backend's language model for a whole interview: each classification request gets
// the verdict scripted for its transcription ("new_question" unless said otherwise), each answer
// request the next scripted answer. Routing is by content, so the order in which the two kinds
// of request arrive does not matter.
class InterviewModel : public QObject {
public:
    using Script = QList<FakeModelServer::Step>;

    explicit InterviewModel(FakeModelServer& model)
        : m_model(model) {
        connect(&m_model, &FakeModelServer::requestReceived, this, &InterviewModel::route,
                Qt::DirectConnection);
    }

    static Script answer(const QString& text) {
        const qsizetype half = text.size() / 2;
        return {FakeModelServer::fragment(text.left(half)), FakeModelServer::fragment(text.mid(half))};
    }
    // Some text, then the connection drops: the request fails after a partial answer.
    static Script failure(const QString& partial = QStringLiteral("Half an ans")) {
        return {FakeModelServer::fragment(partial), FakeModelServer::fail(20)};
    }
    // Some text, then nothing more: the answer keeps streaming until someone stops it.
    static Script stalled(const QString& partial = QStringLiteral("Still thinking")) {
        return {FakeModelServer::fragment(partial), FakeModelServer::stall()};
    }

    void setVerdict(const QString& transcription, const QString& category) {
        m_verdicts.insert(transcription, category);
    }
    void queueAnswer(const Script& script) { m_answers.append(script); }
    void queueAnswer(const QString& text) { m_answers.append(answer(text)); }
    // What an answer request gets when nothing is queued.
    void setDefaultAnswer(const Script& script) { m_defaultAnswer = script; }
    void reset() {
        m_verdicts.clear();
        m_answers.clear();
        m_defaultAnswer = answer(QStringLiteral("A default answer."));
        m_classified.clear();
        m_answerRequests.clear();
    }

    // The transcriptions the classifier asked about, in arrival order.
    const QStringList& classified() const { return m_classified; }
    // The messages of each answer request, in arrival order.
    const QList<QJsonArray>& answerRequests() const { return m_answerRequests; }
    QString lastSystemMessage() const {
        return m_answerRequests.isEmpty() ? QString() : messageText(m_answerRequests.last(), 0);
    }
    QString lastUserMessage() const {
        return m_answerRequests.isEmpty() ? QString() : messageText(m_answerRequests.last(), 1);
    }
    // Screenshots in the last answer request.
    int lastImageCount() const {
        if (m_answerRequests.isEmpty())
            return 0;
        const QJsonValue content = m_answerRequests.last().last().toObject().value(QLatin1String("content"));
        int images = 0;
        for (const QJsonValue& part : content.toArray())
            images += part.toObject().value(QLatin1String("type")).toString() == QLatin1String("image_url");
        return images;
    }

    static QString messageText(const QJsonArray& messages, int index) {
        const QJsonValue content = messages.at(index).toObject().value(QLatin1String("content"));
        if (content.isString())
            return content.toString();
        for (const QJsonValue& part : content.toArray()) {
            if (part.toObject().value(QLatin1String("type")).toString() == QLatin1String("text"))
                return part.toObject().value(QLatin1String("text")).toString();
        }
        return {};
    }

private:
    void route(const QString& path) {
        if (!path.endsWith(QLatin1String("/chat/completions")))
            return;
        const QJsonArray messages =
            m_model.requests().last().json().value(QLatin1String("messages")).toArray();
        const QString prompt = messageText(messages, messages.size() - 1);
        static const QString kHead = QStringLiteral("Current transcription: \"");
        static const QString kTail = QStringLiteral("\"\n\nClassify this transcription.");
        const qsizetype tail = prompt.lastIndexOf(kTail);
        const qsizetype head = prompt.lastIndexOf(kHead, tail);
        if (messages.size() == 1 && tail >= 0 && head >= 0) {
            const QString text = prompt.mid(head + kHead.size(), tail - head - kHead.size());
            m_classified.append(text);
            const QString verdict = m_verdicts.value(text, QStringLiteral("new_question"));
            m_model.setScript(
                answer(QStringLiteral("{\"category\": \"%1\", \"confidence\": 0.9}").arg(verdict)));
            return;
        }
        m_answerRequests.append(messages);
        m_model.setScript(m_answers.isEmpty() ? m_defaultAnswer : m_answers.takeFirst());
    }

    FakeModelServer& m_model;
    QHash<QString, QString> m_verdicts;
    QList<Script> m_answers;
    Script m_defaultAnswer = answer(QStringLiteral("A default answer."));
    QStringList m_classified;
    QList<QJsonArray> m_answerRequests;
};

} // namespace zaz::test
