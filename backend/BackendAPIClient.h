#pragma once

#include "backend/AnswerRequest.h"
#include "backend/ApiResult.h"
#include "backend/BackendError.h"
#include "backend/CancelToken.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The only component that speaks HTTP: it talks to the backend service at the base URL it was
// given. Every call is independent; the one shared value is the process-wide access token.
class BackendAPIClient : public QObject {
    Q_OBJECT
public:
    // Inactivity timeouts per endpoint (the request fails when no byte moves for that long).
    struct Timeouts {
        std::chrono::milliseconds signup{std::chrono::seconds(30)};
        std::chrono::milliseconds login{std::chrono::seconds(30)};
        std::chrono::milliseconds me{std::chrono::seconds(15)};
        std::chrono::milliseconds checkUsername{std::chrono::seconds(10)};
        std::chrono::milliseconds refresh{std::chrono::seconds(15)};
        std::chrono::milliseconds logout{std::chrono::seconds(10)};
        std::chrono::milliseconds forgotPassword{std::chrono::seconds(15)};
        std::chrono::milliseconds transcribe{std::chrono::seconds(30)};
        // Each request of a streamed transcription: a stuck piece soon gives way to the whole file.
        std::chrono::milliseconds transcribeStream{std::chrono::seconds(10)};
        std::chrono::milliseconds answer{std::chrono::seconds(120)};
        std::chrono::milliseconds health{std::chrono::seconds(60)};
        std::chrono::milliseconds resetPassword{std::chrono::seconds(15)};
    };

    // The reply of signup and login.
    struct AuthResponse {
        QString accessToken;
        QString refreshToken; // empty when the server sent none
        QString email;
        QString username; // empty when the server sent none
    };

    // The account profile of "/auth/me".
    struct UserProfile {
        QString email;
        QString username;
    };

    // The answer of "/auth/check-username". A service that gives no reason leaves it empty.
    struct UsernameAvailability {
        bool available = false;
        QString reason; // "invalid" (the name breaks the service's rule) or "taken"
        QString rule;   // with "invalid": the rule, as the service words it
    };

    // What "/health" says beyond being up: the language model and speech engine in use.
    struct ServiceHealth {
        bool healthy = false;
        // "ok", "none", or empty when the service does not say.
        QString modelStatus;
        QString modelName;
        QString speechEngine;
        QString speechStatus;
    };

    using ChunkHandler = std::function<void(const QString& fragment)>;

    explicit BackendAPIClient(QString baseURL, QObject* parent = nullptr);
    BackendAPIClient(QString baseURL, Timeouts timeouts, QObject* parent = nullptr);
    ~BackendAPIClient() override;

    QString baseURL() const { return m_baseURL; }
    // Requests from now on go to this address; those on their way finish where they started.
    void setBaseURL(const QString& baseURL);
    const Timeouts& timeouts() const { return m_timeouts; }

    // The process-wide access token used by requests that pass none explicitly. Every read and
    // write is serialised, so any thread sees either the old or the new token.
    static std::optional<QString> cachedJWT();
    static void setCachedJWT(const QString& token);
    static void clearCachedJWT();

    static BackendError makeError(const QString& message, int code = 0);
    // The server's "detail" when the body is a JSON object whose "detail" is a string.
    static std::optional<QString> extractDetail(const QByteArray& body);
    // The wording shown to the user for a failure.
    static QString friendlyMessage(const ApiError& error);

    // True exactly when "/health" answers 200 with {"status": "healthy"}.
    QCoro::Task<bool> checkHealth();
    // The whole "/health" answer; never fails, `healthy` false on any problem.
    QCoro::Task<ServiceHealth> fetchHealth();
    // Exchanges the stored refresh token for a new access token; never fails, false on any problem.
    // Callers that arrive while a refresh is on its way share its outcome instead of spending the
    // same refresh token a second time.
    QCoro::Task<bool> refreshIfPossible();

    QCoro::Task<ApiResult<AuthResponse>> signup(QString email, QString username, QString password,
                                                QString deviceID);
    QCoro::Task<ApiResult<AuthResponse>> login(QString email, QString password, QString deviceID);
    QCoro::Task<ApiResult<UserProfile>> getMe(QString jwt);
    // Whether the name is free, and why not; fails only on transport errors.
    QCoro::Task<ApiResult<UsernameAvailability>> checkUsername(QString username);
    // Revokes the token on the server; the reply is not inspected.
    QCoro::Task<ApiResult<void>> logout(QString jwt);
    // Asks for a reset mail; the outcome is never reported.
    QCoro::Task<> forgotPassword(QString email);
    // Sets a new password with the code from the reset mail. A refusal carries the service's
    // "detail" and the HTTP status as its code.
    QCoro::Task<ApiResult<void>> resetPassword(QString code, QString newPassword);

    // Speech to text of one WAV file; uses the cached token and refreshes it once on a 401.
    QCoro::Task<ApiResult<QString>> transcribe(QByteArray audioData, QString language = QStringLiteral("en"),
                                               CancelToken cancel = {});
    // Streamed transcription of one utterance while it is spoken: open a stream for 16-bit mono
    // samples at `sampleRate` (its id), send the samples piece by piece in order, `offset` being the
    // index of a piece's first sample (the words heard so far), then the last samples for the
    // final text. The cached token is used and refreshed once on a 401, as for transcribe().
    QCoro::Task<ApiResult<QString>> openTranscriptionStream(int sampleRate,
                                                            QString language = QStringLiteral("en"));
    QCoro::Task<ApiResult<QString>> sendStreamAudio(QString streamId, qint64 offset, QByteArray pcm);
    QCoro::Task<ApiResult<QString>> finishTranscriptionStream(QString streamId, qint64 offset,
                                                              QByteArray pcm);

    // Streams an answer: each decoded fragment reaches onChunk as soon as its line arrives.
    // Returns when the stream ends; cancelling the token aborts it with a cancelled error.
    QCoro::Task<ApiResult<void>> getAnswer(AnswerRequest request, ChunkHandler onChunk,
                                           CancelToken cancel = {});

signals:
    void baseURLChanged();
    // The service refused to renew the login (or there was nothing to renew it with): the
    // session is over for good, as opposed to a refresh that failed for want of a connection.
    void sessionExpired();
    // Ends every shared wait of one refresh.
    void refreshSettled(bool refreshed);

private:
    enum class RefreshOutcome { Refreshed, Refused, Failed };

    struct HttpReply {
        int status = 0;
        QByteArray body;
    };

    std::optional<QUrl> endpointUrl(const QString& pathAndQuery) const;
    QNetworkRequest makeRequest(const QUrl& url, std::chrono::milliseconds timeout, bool jsonBody) const;
    std::optional<BackendError> addJWT(QNetworkRequest& request, const std::optional<QString>& jwt) const;
    static bool mayCarryCredentials(const QUrl& url);

    QNetworkReply* start(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body);
    QCoro::Task<ApiResult<HttpReply>> send(QNetworkRequest request, QByteArray verb, QByteArray body,
                                           CancelToken cancel = {});

    QCoro::Task<RefreshOutcome> refreshOnce();
    // After a 401 to a request sent with `sentToken`: true when there is a newer token to retry
    // with, renewed by this call or by another one meanwhile.
    QCoro::Task<bool> renewAfterUnauthorized(std::optional<QString> sentToken);

    // `failureMessage` stands in for the service's "detail" when it sends none, so like every
    // detail it stays in English: the login form words it by the phrases it contains.
    QCoro::Task<ApiResult<AuthResponse>> authenticate(QString path, QJsonObject body,
                                                      std::chrono::milliseconds timeout,
                                                      QString invalidUrlMessage, QString failureMessage);
    QCoro::Task<ApiResult<QString>> transcribeOnce(QByteArray audioData, QString language, CancelToken cancel,
                                                   bool mayRefresh);
    // One request of a streamed transcription: the string under `key` of its 200 reply.
    QCoro::Task<ApiResult<QString>> streamCall(QString pathAndQuery, QByteArray body, bool jsonBody,
                                               QString key, bool mayRefresh);
    QCoro::Task<ApiResult<void>> answerOnce(AnswerRequest request, ChunkHandler onChunk, CancelToken cancel,
                                            bool mayRefresh);

    QString m_baseURL;
    Timeouts m_timeouts;
    QNetworkAccessManager* m_network = nullptr;
    bool m_refreshing = false;
};
