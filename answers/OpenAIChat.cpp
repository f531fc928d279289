/*
 * Runs answer generations through the backend client's streaming answer call and publishes the
 * growing text, the generating flag and the error as notifying properties. Each getAnswer call
 * gets its own Generation whose cancel token is shared with the request and every queued chunk.
 * m_current points at the newest one, and cancelling or replacing it makes the older coroutine
 * return Cancelled without touching the published state. m_running counts coroutines still
 * awaiting their request, which is what generationsEnded waits on.
 */
#include "answers/OpenAIChat.h"

#include "answers/AnswersLog.h"
#include "backend/BackendAPIClient.h"
#include "backend/CancelToken.h"
#include "backend/ErrorKind.h"
#include "text/GraphemeText.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QImageWriter>
#include <QMetaObject>
#include <QScopeGuard>

// One generation: its cancel flag is shared with the request and with every chunk in flight.
struct OpenAIChat::Generation {
    // Set by cancelCurrent or the destructor; every holder of the shared Generation then sees it.
    CancelToken cancel;
};

OpenAIChat::OpenAIChat(BackendAPIClient* client, QObject* parent)
    : QObject(parent)
    , m_client(client) {}

OpenAIChat::~OpenAIChat() {
    // Queued chunks are then dropped, and the pending getAnswer returns Cancelled when its request
    // ends.
    if (m_current)
        m_current->cancel.cancel();
}

QCoro::Task<GenerationOutcome> OpenAIChat::getAnswer(AnswerRequest request) {
    // Counted before any co_return can happen. The guard undoes it when the coroutine frame ends,
    // whichever co_return is taken, and emits allGenerationsEnded only when the count reaches
    // zero. The QPointer keeps it off a destroyed object.
    ++m_running;
    const auto ended = qScopeGuard([chat = QPointer<OpenAIChat>(this)] {
        if (chat && --chat->m_running == 0)
            emit chat->allGenerationsEnded();
    });
    // The old answer and error are cleared and the flag raised before the old generation is
    // cancelled, so the view never shows idle in between; the cancelled coroutine leaves this
    // state alone.
    setAnswer(QString());
    setErrorMessage(std::nullopt);
    setGenerating(true);
    cancelCurrent();
    const auto generation = std::make_shared<Generation>();
    m_current = generation;

    qCInfo(lcAnswers).noquote() << QStringLiteral(
                                       "📤 Calling backend /answer API (streaming, coding: %1, images: %2)")
                                       .arg(request.isCodingMode ? QStringLiteral("true")
                                                                 : QStringLiteral("false"))
                                       .arg(request.images.size());

    QPointer<OpenAIChat> self(this);
    QPointer<BackendAPIClient> client = m_client;
    // With no client the generation ends as Failed with the unreachable-connection text, and
    // m_current is released because nothing else will reset it.
    if (!client) {
        const QString message = *errorkind::connectionText(ErrorKind::Unreachable);
        setErrorMessage(message);
        setGenerating(false);
        m_current.reset();
        qCWarning(lcAnswers).noquote() << QStringLiteral("❌ Error getting answer: ") + message;
        co_return GenerationOutcome::Failed;
    }

    // A fragment may arrive on another thread; it is applied on ours, in order, and dropped once
    // this generation has been cancelled or replaced (checked again when it is applied).
    const auto onChunk = [self, generation](const QString& fragment) {
        if (generation->cancel.isCancelled() || !self)
            return;
        QMetaObject::invokeMethod(self.data(), [self, generation, fragment]() {
            if (self && !generation->cancel.isCancelled())
                self->appendToAnswer(fragment);
        });
    };

    // The request is moved in, and the client is given the same token that onChunk checks.
    const ApiResult<void> result =
        co_await client->getAnswer(std::move(request), onChunk, generation->cancel);

    // Cancelled, replaced or destroyed: whoever stopped this generation already owns the state.
    if (generation->cancel.isCancelled() || !self) {
        qCInfo(lcAnswers).noquote() << QStringLiteral("⚠️ Answer generation cancelled");
        co_return GenerationOutcome::Cancelled;
    }

    // Not cancelled and still alive means this is still the newest generation, so it releases
    // m_current itself; a completed answer keeps the text the chunks appended.
    m_current.reset();
    if (result) {
        setGenerating(false);
        qCInfo(lcAnswers).noquote()
            << QStringLiteral("✅ Streaming complete: %1 characters").arg(graphemetext::count(m_answer));
        co_return GenerationOutcome::Completed;
    }

    // Any partial text already streamed stays in the answer next to the error.
    const QString message = BackendAPIClient::friendlyMessage(result.error());
    setErrorMessage(message);
    setGenerating(false);
    qCWarning(lcAnswers).noquote() << QStringLiteral("❌ Error getting answer: ") + message;
    co_return GenerationOutcome::Failed;
}

QCoro::Task<> OpenAIChat::generationsEnded() {
    // Returns at once when nothing runs; otherwise waits for the guard in getAnswer to bring the
    // count to zero.
    if (m_running > 0)
        co_await qCoro(this, &OpenAIChat::allGenerationsEnded);
}

void OpenAIChat::cancelGeneration() {
    // Unlike clear(), the text stays; the cancelled coroutine will not lower the flag, so it is
    // lowered here.
    cancelCurrent();
    setGenerating(false);
    qCInfo(lcAnswers).noquote() << QStringLiteral("🛑 Answer generation cancelled by user");
}

void OpenAIChat::clearError() {
    setErrorMessage(std::nullopt);
}

void OpenAIChat::clear() {
    setAnswer(QString());
    setErrorMessage(std::nullopt);
    setGenerating(false);
    cancelCurrent();
}

std::optional<QString> OpenAIChat::imageToBase64(const QImage& image) {
    const auto fail = []() -> std::optional<QString> {
        qCWarning(lcAnswers).noquote() << QStringLiteral("❌ Failed to convert image to JPEG");
        return std::nullopt;
    };
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return fail();

    QImage target = image;
    if (image.width() > kMaxImageWidth) {
        // Only the width is limited: a tall narrow screenshot keeps its full height.
        const int height = qMax(1, qRound(double(kMaxImageWidth) * image.height() / image.width()));
        // For 2048×1536 the height is qRound(1024·1536/2048) = 768; for 3000×1 it rounds to 0 and
        // qMax keeps 1, so the scaled image is never empty.
        target = image.scaled(kMaxImageWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // JPEG has no alpha channel; drop it explicitly rather than leave it to the writer.
    target = target.convertToFormat(QImage::Format_RGB32);
    if (target.isNull())
        return fail();

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArrayLiteral("jpeg"));
    writer.setQuality(kJpegQuality);
    if (!writer.write(target) || jpeg.isEmpty())
        return fail();

    // Integer division, so a source under 1 MB logs as ~0MB.
    qCInfo(lcAnswers).noquote() << QStringLiteral("📸 Image compressed: ~%1MB → %2KB")
                                       .arg(qint64(image.sizeInBytes()) / 1048576)
                                       .arg(qint64(jpeg.size()) / 1024);
    return QString::fromLatin1(jpeg.toBase64());
}

QStringList OpenAIChat::imagesToBase64(const QList<QImage>& images) {
    QStringList encoded;
    for (const QImage& image : images) {
        // Failures are skipped here after imageToBase64 has logged them.
        if (auto jpeg = imageToBase64(image))
            encoded.append(*jpeg);
    }
    return encoded;
}

void OpenAIChat::setAnswer(const QString& answer) {
    if (m_answer == answer)
        return;
    m_answer = answer;
    emit answerChanged();
}

void OpenAIChat::appendToAnswer(const QString& fragment) {
    // An empty fragment would otherwise emit answerChanged with nothing changed.
    if (fragment.isEmpty())
        return;
    m_answer += fragment;
    emit answerChanged();
}

void OpenAIChat::setGenerating(bool generating) {
    if (m_isGenerating == generating)
        return;
    m_isGenerating = generating;
    emit isGeneratingChanged();
}

void OpenAIChat::setErrorMessage(const std::optional<QString>& message) {
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void OpenAIChat::cancelCurrent() {
    if (m_current) {
        m_current->cancel.cancel();
        m_current.reset();
    }
}
