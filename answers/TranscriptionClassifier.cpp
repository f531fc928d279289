/*
 * Classifies a transcribed utterance by sending the fixed system prompt plus the utterance, and
 * the previous Q&A if given, as the question of an ordinary answer request. It collects the
 * streamed reply and parses it as a small JSON verdict. Short utterances are ignored without a
 * request. A missing client, a failed request or an unparseable reply all give the same fallback.
 * The prompt builders and the reply cleaner are static and can be used on their own.
 */
#include "answers/TranscriptionClassifier.h"

#include "answers/AnswersLog.h"
#include "backend/BackendAPIClient.h"
#include "text/GraphemeText.h"

#include <memory>

namespace {

// Every failure path returns this: a new question, which shouldProcess lets through, with
// confidence 0.5.
const TranscriptionClassification kFallback{TranscriptionCategory::newQuestion, 0.5};

} // namespace

TranscriptionClassifier::TranscriptionClassifier(BackendAPIClient* client, QObject* parent)
    : QObject(parent)
    , m_client(client) {}

const QString& TranscriptionClassifier::systemPrompt() {
    // Built once on first use and kept for the life of the process; its example and its category
    // list use the model names that transcriptionCategoryFromString accepts.
    static const QString prompt = QString::fromUtf8(
        R"PROMPT(You are a smart filter for interview transcriptions. Your job is to classify each transcription.

Context matters:
- If there's recent Q&A context, use it to determine if this is a follow-up
- A simple "Why?" after a technical answer is a follow_up, not ignore
- "Hmm okay" or "Good" without a question is ignore
- Real questions always get processed, no matter how short

Classify into ONE category:

1. "ignore" - Acknowledgments, filler, small talk, greetings, coughs, connectivity
   Examples: "Hmm", "Okay", "Good", "Yes", "I see", "Right", "Understood", "Good answer",
             "Let's move on", "Hey", "How are you", "Give me a moment", "Sorry network issue",
             "Let me think", "One second", "Can you hear me", "Alright", "Sure", "Got it",
             "Makes sense", "Cool", "Nice", "Great", "Perfect", "Interesting", "I get it"

2. "follow_up" - Direct follow-up to the previous answer (requires context)
   Examples: "Why?", "How?", "How so?", "Can you explain?", "Tell me more", "What about X?"
   Note: Only if there's previous context, otherwise it's ignore

3. "clarification" - Asking to clarify/expand previous answer (requires context)
   Examples: "Why did you choose that?", "What was the reason?", "How did that work?",
             "Can you elaborate on X?", "What do you mean by Y?"

4. "new_question" - Completely new topic or technical question
   Examples: "Tell me about your React experience", "Describe a challenging project",
             "What is your experience with databases?", "How do you handle conflicts?"

5. "topic_switch" - Switching to different project/topic but still interview question
   Examples: "Let's talk about your other project", "What about your work at X?",
             "Moving to your Netflix experience"

Respond ONLY with valid JSON (no markdown, no explanation):
{"category": "ignore", "confidence": 0.95}

Categories must be exactly: ignore, follow_up, clarification, new_question, topic_switch)PROMPT");
    return prompt;
}

QString TranscriptionClassifier::userPrompt(const QString& trimmedText, const std::optional<LastQA>& lastQA) {
    QString contextBlock;
    if (lastQA) {
        // The previous entry is cut to its first 150 graphemes of question and 200 of answer, then
        // quoted on its own Q: and A: lines under "Previous Q&A:", ahead of the current
        // transcription.
        contextBlock = QStringLiteral("Previous Q&A:\nQ: \"") + graphemetext::prefix(lastQA->question, 150) +
                       QStringLiteral("\"\nA: \"") + graphemetext::prefix(lastQA->answer, 200) +
                       QStringLiteral("\"\n");
    }
    return contextBlock + QStringLiteral("Current transcription: \"") + trimmedText +
           QStringLiteral("\"\n\nClassify this transcription.");
}

QString TranscriptionClassifier::cleanReply(const QString& reply) {
    QString cleaned = reply.trimmed();
    // Removed wherever they appear, not only at the ends. "```json" goes first, because removing
    // "```" first would leave a stray "json" before the object.
    cleaned.remove(QStringLiteral("```json"));
    cleaned.remove(QStringLiteral("```"));
    // Trimmed again because removing the fences leaves the newlines that followed them.
    return cleaned.trimmed();
}

bool TranscriptionClassifier::shouldProcess(const TranscriptionClassification& classification) {
    return classification.category != TranscriptionCategory::ignore;
}

QCoro::Task<TranscriptionClassification> TranscriptionClassifier::classify(QString text,
                                                                           std::optional<LastQA> lastQA) {
    const QString trimmed = text.trimmed();
    // Counted in graphemes after trimming: "", "?" or a single emoji is ignored with full
    // confidence and no request is made, while "Hi" goes on to the model.
    if (graphemetext::count(trimmed) < 2) {
        qCInfo(lcAnswers).noquote() << QStringLiteral("📊 CLASSIFIER: Empty/too short → ignore");
        co_return TranscriptionClassification{TranscriptionCategory::ignore, 1.0};
    }

    QPointer<BackendAPIClient> client = m_client;
    if (!client) {
        qCWarning(lcAnswers).noquote()
            << QStringLiteral("❌ CLASSIFIER: Error: No backend connection, defaulting to new_question");
        co_return kFallback;
    }

    AnswerRequest request;
    request.question = systemPrompt() + QStringLiteral("\n\n") + userPrompt(trimmed, lastQA);
    // The rest stays at the defaults, so the backend passes the prompt to the model as it is.
    auto reply = std::make_shared<QString>();
    // The handler reaches the buffer through a shared pointer rather than a reference to a local,
    // and appends each fragment as it is called.
    const BackendAPIClient::ChunkHandler collect = [reply](const QString& fragment) { *reply += fragment; };
    const ApiResult<void> result = co_await client->getAnswer(std::move(request), collect);

    // A failed request is logged with its description and then treated like a missing verdict.
    if (!result) {
        qCWarning(lcAnswers).noquote() << QStringLiteral("❌ CLASSIFIER: Error: ") +
                                              result.error().description() +
                                              QStringLiteral(", defaulting to new_question");
        co_return kFallback;
    }

    const QString cleaned = cleanReply(*reply);
    // Fails on leftover prose, an unknown category name or a confidence that is not a number.
    const auto classification = TranscriptionClassification::fromJson(cleaned.toUtf8());
    if (!classification) {
        qCWarning(lcAnswers).noquote() << QStringLiteral("❌ CLASSIFIER: Failed to decode JSON: ") + cleaned +
                                              QStringLiteral(", defaulting to new_question");
        co_return kFallback;
    }

    // The confidence is logged with two decimals, so 1 shows as 1.00.
    qCInfo(lcAnswers).noquote() << QStringLiteral("📊 CLASSIFIER: '") + trimmed + QStringLiteral("' → ") +
                                       transcriptionCategoryName(classification->category) +
                                       QStringLiteral(" (confidence: ") +
                                       QString::asprintf("%.2f", classification->confidence) +
                                       QStringLiteral(")");
    co_return *classification;
}
