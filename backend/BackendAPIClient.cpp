/*
 * Sends the app's HTTP requests to the backend and turns their replies into ApiResult values.
 * Every call builds its URL with endpointUrl and its request with makeRequest, attaches the bearer
 * token through addJWT, and goes through send, or start for the streamed answer. One access token
 * is cached for the whole process behind a mutex. A call that receives a 401 uses
 * renewAfterUnauthorized and then retries once with mayRefresh set to false. refreshIfPossible
 * makes sure that calls arriving together share a single refresh request.
 */
#include "backend/BackendAPIClient.h"

#include "backend/BackendAddress.h"
#include "backend/BackendLog.h"
#include "backend/ErrorKind.h"
#include "backend/KeychainHelper.h"
#include "backend/LineSplitter.h"
#include "backend/NetworkErrors.h"
#include "backend/ReplyActivity.h"
#include "text/GraphemeText.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <memory>

namespace {

// Shared by every client instance and any thread. Each access holds this mutex.
QMutex g_jwtMutex;
std::optional<QString> g_cachedJWT;

// Marked for translation but kept in source form. Call sites translate it with tr(), and the
// refresh log uses the raw text.
const char* const kInsecureTransport = QT_TRANSLATE_NOOP(
    "BackendAPIClient",
    "Refusing to send credentials over unencrypted HTTP to a server that is not this machine");

// deleteLater rather than delete, because the reply may still be emitting a signal when the
// coroutine ends.
struct DeleteLater {
    void operator()(QNetworkReply* reply) const {
        if (reply)
            reply->deleteLater();
    }
};
using ReplyGuard = std::unique_ptr<QNetworkReply, DeleteLater>;

// Non-object JSON such as an array or a bare string counts as unparseable.
std::optional<QJsonObject> parseObject(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A "data: " payload is one JSON string value; anything else does not decode.
std::optional<QString> decodeJsonString(const QByteArray& payload) {
    QJsonParseError error;
    // Wrapping the payload makes a bare JSON string a valid document. The payload "Hi\n" becomes
    // ["Hi\n"], which gives Hi followed by a newline. The payload 123 or "a","b" fails the checks
    // below.
    const QJsonDocument document = QJsonDocument::fromJson("[" + payload + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    if (array.size() != 1 || !array.at(0).isString())
        return std::nullopt;
    return array.at(0).toString();
}

// Missing keys and non-string values both give an empty string.
QString stringOrEmpty(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

ApiError sessionExpiredError() {
    // A 401 code, so callers can tell an expired session from other failures.
    return BackendAPIClient::makeError(BackendAPIClient::tr("Session expired. Please log in again."), 401);
}

} // namespace

BackendAPIClient::BackendAPIClient(QString baseURL, QObject* parent)
    : BackendAPIClient(std::move(baseURL), Timeouts{}, parent) {}

BackendAPIClient::BackendAPIClient(QString baseURL, Timeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_timeouts(timeouts)
    , m_network(new QNetworkAccessManager(this)) {
    // A redirect to another origin must never carry the bearer token along.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

BackendAPIClient::~BackendAPIClient() = default;

// Returns a copy taken under the lock.
std::optional<QString> BackendAPIClient::cachedJWT() {
    QMutexLocker lock(&g_jwtMutex);
    return g_cachedJWT;
}

void BackendAPIClient::setCachedJWT(const QString& token) {
    QMutexLocker lock(&g_jwtMutex);
    g_cachedJWT = token;
}

void BackendAPIClient::clearCachedJWT() {
    QMutexLocker lock(&g_jwtMutex);
    g_cachedJWT.reset();
}

BackendError BackendAPIClient::makeError(const QString& message, int code) {
    BackendError error;
    error.code = code;
    error.message = message;
    return error;
}

// Gives the service's "detail" text only when the body is a JSON object with a string detail.
std::optional<QString> BackendAPIClient::extractDetail(const QByteArray& body) {
    const auto object = parseObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue detail = object->value(QLatin1String("detail"));
    if (!detail.isString())
        return std::nullopt;
    return detail.toString();
}

// Transport failures get the connection text for their kind. Everything else gets the error's own
// description.
QString BackendAPIClient::friendlyMessage(const ApiError& error) {
    if (!error.isTransport())
        return error.description();
    return *errorkind::connectionText(errorkind::fromTransport(error.transport()));
}

std::optional<QUrl> BackendAPIClient::endpointUrl(const QString& pathAndQuery) const {
    const QUrl url(m_baseURL + pathAndQuery, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

QNetworkRequest BackendAPIClient::makeRequest(const QUrl& url, std::chrono::milliseconds timeout,
                                              bool jsonBody) const {
    QNetworkRequest request(url);
    if (jsonBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Qt aborts the transfer when no bytes move for this long. It is not a limit on the whole
    // request.
    request.setTransferTimeout(int(timeout.count()));
    return request;
}

bool BackendAPIClient::mayCarryCredentials(const QUrl& url) {
    // Loopback is allowed over plain HTTP, so a backend on this machine works without TLS.
    return url.scheme() == QLatin1String("https") || backendaddress::isLoopback(url);
}

std::optional<BackendError> BackendAPIClient::addJWT(QNetworkRequest& request,
                                                     const std::optional<QString>& jwt) const {
    // An explicit token wins over the cache. With neither, the request goes out without an
    // Authorization header and no error is returned.
    const std::optional<QString> token = jwt ? jwt : cachedJWT();
    if (!token)
        return std::nullopt;
    // The header is never set on a refused URL, so the token cannot leak even if the caller
    // ignores the error.
    if (!mayCarryCredentials(request.url()))
        return makeError(tr(kInsecureTransport));
    request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8());
    return std::nullopt;
}

QNetworkReply* BackendAPIClient::start(const QNetworkRequest& request, const QByteArray& verb,
                                       const QByteArray& body) {
    if (verb == "GET")
        return m_network->get(request);
    // A null QByteArray means "no body". An empty but non-null one, QByteArray(""), is sent as a
    // real body of length 0.
    if (body.isNull()) {
        // No body, so no Content-Type either; but an explicit zero length, or a server that reads
        // a POST's body up to the end of the connection waits until the request times out.
        QNetworkRequest bodiless(request);
        bodiless.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        return m_network->sendCustomRequest(bodiless, verb);
    }
    return m_network->sendCustomRequest(request, verb, body);
}

QCoro::Task<ApiResult<BackendAPIClient::HttpReply>>
BackendAPIClient::send(QNetworkRequest request, QByteArray verb, QByteArray body, CancelToken cancel) {
    // Checked before starting, so a cancelled token never reaches the network.
    if (cancel.isCancelled())
        co_return TransportError{TransportError::Kind::Cancelled, QStringLiteral("Request cancelled")};

    ReplyGuard reply(start(request, verb, body));
    // The cancel callback may fire after the guard deleted the reply. The QPointer then reads as
    // null.
    QPointer<QNetworkReply> watched(reply.get());
    const auto connection = cancel.onCancel(reply.get(), [watched]() {
        if (watched)
            watched->abort();
    });
    co_await qCoro(reply.get()).waitForFinished();
    // Disconnected once finished, so a later cancel cannot touch this reply.
    QObject::disconnect(connection);

    const auto error = reply->error();
    // Cancelled tells the conversion that an abort came from the token, not from the network.
    if (networkerrors::isTransportFailure(error))
        co_return networkerrors::toTransportError(error, reply->errorString(), cancel.isCancelled());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (error != QNetworkReply::NoError)
            co_return networkerrors::toTransportError(error, reply->errorString(), false);
        co_return makeError(tr("Invalid response"));
    }
    // HTTP error statuses are not errors at this layer. The caller judges the status from the
    // returned reply.
    co_return HttpReply{status.toInt(), reply->readAll()};
}

void BackendAPIClient::setBaseURL(const QString& baseURL) {
    if (m_baseURL == baseURL)
        return;
    m_baseURL = baseURL;
    emit baseURLChanged();
}

QCoro::Task<bool> BackendAPIClient::checkHealth() {
    // Every failure path of fetchHealth returns the default health, so its healthy flag decides.
    const ServiceHealth health = co_await fetchHealth();
    co_return health.healthy;
}

QCoro::Task<BackendAPIClient::ServiceHealth> BackendAPIClient::fetchHealth() {
    ServiceHealth health;
    const auto url = endpointUrl(QStringLiteral("/health"));
    if (!url)
        co_return health;
    const auto reply = co_await send(makeRequest(*url, m_timeouts.health, false), "GET", {});
    if (!reply || reply.value().status != 200)
        co_return health;
    const auto object = parseObject(reply.value().body);
    if (!object)
        co_return health;
    const QJsonValue status = object->value(QLatin1String("status"));
    health.healthy = status.isString() && status.toString() == QLatin1String("healthy");
    // A missing or non-object "model" or "speech" turns into an empty object, so its fields come
    // back empty.
    const QJsonObject model = object->value(QLatin1String("model")).toObject();
    health.modelStatus = stringOrEmpty(model, "status");
    health.modelName = stringOrEmpty(model, "name");
    const QJsonObject speech = object->value(QLatin1String("speech")).toObject();
    health.speechEngine = stringOrEmpty(speech, "engine");
    health.speechStatus = stringOrEmpty(speech, "status");
    co_return health;
}

QCoro::Task<bool> BackendAPIClient::refreshIfPossible() {
    // A refresh is already running. This caller waits for its refreshSettled result instead of
    // sending a second request with the same refresh token.
    if (m_refreshing) {
        const bool refreshed = co_await qCoro(this, &BackendAPIClient::refreshSettled);
        co_return refreshed;
    }
    m_refreshing = true;
    QPointer<BackendAPIClient> self(this);
    const RefreshOutcome outcome = co_await refreshOnce();
    // If the client was destroyed meanwhile, the flag and signals are skipped and only the outcome
    // is returned.
    if (!self)
        co_return outcome == RefreshOutcome::Refreshed;
    m_refreshing = false;
    emit refreshSettled(outcome == RefreshOutcome::Refreshed);
    // Only Refused expires the session. Failed, such as a network error, leaves the login in place
    // for a later try.
    if (outcome == RefreshOutcome::Refused)
        emit sessionExpired();
    co_return outcome == RefreshOutcome::Refreshed;
}

QCoro::Task<BackendAPIClient::RefreshOutcome> BackendAPIClient::refreshOnce() {
    const std::optional<QString> refreshToken = co_await KeychainHelper::loadRefreshToken();
    // With no refresh token there is nothing that could renew the login, so this counts as a
    // refusal.
    if (!refreshToken || refreshToken->isEmpty())
        co_return RefreshOutcome::Refused;
    const auto url = endpointUrl(QStringLiteral("/auth/refresh"));
    if (!url)
        co_return RefreshOutcome::Failed;
    // The refresh token is a credential, so it follows the same rule as the bearer header.
    if (!mayCarryCredentials(*url)) {
        qCWarning(lcBackend).noquote() << QStringLiteral("⚠️ ") + QLatin1String(kInsecureTransport);
        co_return RefreshOutcome::Failed;
    }

    const QJsonObject body{{QStringLiteral("refresh_token"), *refreshToken}};
    const auto reply = co_await send(makeRequest(*url, m_timeouts.refresh, true), "POST",
                                     QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!reply)
        co_return RefreshOutcome::Failed;
    // 401 is the service's word that this login cannot be renewed; anything else may pass.
    if (reply.value().status == 401)
        co_return RefreshOutcome::Refused;
    if (reply.value().status != 200)
        co_return RefreshOutcome::Failed;
    const auto object = parseObject(reply.value().body);
    if (!object || !object->value(QLatin1String("access_token")).isString())
        co_return RefreshOutcome::Failed;

    const QString accessToken = object->value(QLatin1String("access_token")).toString();
    const QString rotated = stringOrEmpty(*object, "refresh_token");
    // The keychain is written before the cache, so anything that sees the new cached token also
    // has it stored.
    co_await KeychainHelper::saveJWT(accessToken);
    // Services that rotate refresh tokens return a new one. Otherwise the old one stays.
    if (!rotated.isEmpty())
        co_await KeychainHelper::saveRefreshToken(rotated);
    setCachedJWT(accessToken);
    qCInfo(lcBackend).noquote() << QStringLiteral("✅ Token silently refreshed");
    co_return RefreshOutcome::Refreshed;
}

QCoro::Task<bool> BackendAPIClient::renewAfterUnauthorized(std::optional<QString> sentToken) {
    const std::optional<QString> current = cachedJWT();
    // Another call already replaced the token sent, so a retry with the current one needs no
    // refresh. For example, A was sent, the 401 came back, and the cache now holds B. An empty
    // cache still goes on to a refresh.
    if (current && current != sentToken)
        co_return true;
    co_return co_await refreshIfPossible();
}

QCoro::Task<ApiResult<BackendAPIClient::AuthResponse>>
BackendAPIClient::authenticate(QString path, QJsonObject body, std::chrono::milliseconds timeout,
                               QString invalidUrlMessage, QString failureMessage) {
    const auto url = endpointUrl(path);
    if (!url)
        co_return makeError(invalidUrlMessage);
    if (!mayCarryCredentials(*url))
        co_return makeError(tr(kInsecureTransport));

    const auto reply = co_await send(makeRequest(*url, timeout, true), "POST",
                                     QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!reply)
        co_return reply.error();
    if (reply.value().status != 200)
        co_return makeError(extractDetail(reply.value().body).value_or(failureMessage), reply.value().status);

    const auto object = parseObject(reply.value().body);
    const QString invalidFormat = tr("Invalid auth response format");
    if (!object)
        co_return makeError(invalidFormat);
    const QJsonValue accessToken = object->value(QLatin1String("access_token"));
    const QJsonValue email = object->value(QLatin1String("email"));
    if (!accessToken.isString() || !email.isString())
        co_return makeError(invalidFormat);
    // The refresh token and username are optional in the response and come back empty when
    // missing.
    co_return AuthResponse{accessToken.toString(), stringOrEmpty(*object, "refresh_token"), email.toString(),
                           stringOrEmpty(*object, "username")};
}

QCoro::Task<ApiResult<BackendAPIClient::AuthResponse>>
BackendAPIClient::signup(QString email, QString username, QString password, QString deviceID) {
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("username"), username},
                           {QStringLiteral("device_id"), deviceID}};
    co_return co_await authenticate(QStringLiteral("/auth/signup"), body, m_timeouts.signup,
                                    tr("Invalid signup URL"), QStringLiteral("Signup failed"));
}

QCoro::Task<ApiResult<BackendAPIClient::AuthResponse>>
BackendAPIClient::login(QString email, QString password, QString deviceID) {
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("device_id"), deviceID}};
    co_return co_await authenticate(QStringLiteral("/auth/login"), body, m_timeouts.login,
                                    tr("Invalid login URL"), QStringLiteral("Login failed"));
}

QCoro::Task<ApiResult<BackendAPIClient::UserProfile>> BackendAPIClient::getMe(QString jwt) {
    const auto url = endpointUrl(QStringLiteral("/auth/me"));
    if (!url)
        co_return makeError(tr("Invalid URL"));
    QNetworkRequest request = makeRequest(*url, m_timeouts.me, false);
    if (auto refused = addJWT(request, jwt))
        co_return *refused;

    const auto reply = co_await send(request, "GET", {});
    if (!reply)
        co_return reply.error();
    if (reply.value().status == 401)
        co_return makeError(tr("Session expired"), 401);
    const auto object = reply.value().status == 200 ? parseObject(reply.value().body) : std::nullopt;
    if (!object)
        co_return makeError(tr("Failed to fetch profile"));
    co_return UserProfile{stringOrEmpty(*object, "email"), stringOrEmpty(*object, "username")};
}

QCoro::Task<ApiResult<BackendAPIClient::UsernameAvailability>>
BackendAPIClient::checkUsername(QString username) {
    // Encode every reserved character too, so "&", "+", "=" and "#" stay part of the name.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(username));
    const auto url = endpointUrl(QStringLiteral("/auth/check-username?username=") + encoded);
    if (!url)
        co_return makeError(tr("Invalid URL"));

    const auto reply = co_await send(makeRequest(*url, m_timeouts.checkUsername, false), "GET", {});
    // Only transport failures are reported. A service error or an odd reply gives a default
    // UsernameAvailability, so the form does not show an error.
    if (!reply) {
        if (reply.error().isTransport())
            co_return reply.error();
        co_return UsernameAvailability{};
    }
    if (reply.value().status != 200)
        co_return UsernameAvailability{};
    const auto object = parseObject(reply.value().body);
    if (!object)
        co_return UsernameAvailability{};
    const QJsonValue available = object->value(QLatin1String("available"));
    UsernameAvailability result;
    result.available = available.isBool() && available.toBool();
    // The reason is read only for a refusal, and the rule text only when the reason is "invalid".
    if (!result.available) {
        result.reason = stringOrEmpty(*object, "reason");
        if (result.reason == QLatin1String("invalid"))
            result.rule = stringOrEmpty(*object, "detail");
    }
    co_return result;
}

QCoro::Task<ApiResult<void>> BackendAPIClient::logout(QString jwt) {
    const auto url = endpointUrl(QStringLiteral("/auth/logout"));
    // A URL that cannot be built counts as done, since logout only cleans up on the server.
    if (!url)
        co_return ApiResult<void>{};
    QNetworkRequest request = makeRequest(*url, m_timeouts.logout, false);
    // With no token at all, addJWT returns nothing and the request is still sent, without a
    // header.
    if (auto refused = addJWT(request, jwt))
        co_return *refused;

    // A null body, so start sends Content-Length 0 with no Content-Type.
    const auto reply = co_await send(request, "POST", QByteArray());
    // HTTP error statuses are ignored. Only transport failures reach the caller.
    if (!reply && reply.error().isTransport())
        co_return reply.error();
    co_return ApiResult<void>{};
}

QCoro::Task<> BackendAPIClient::forgotPassword(QString email) {
    const auto url = endpointUrl(QStringLiteral("/auth/forgot-password"));
    if (!url)
        co_return;
    const QJsonObject body{{QStringLiteral("email"), email}};
    // The result is discarded, so the caller learns nothing of success or failure.
    co_await send(makeRequest(*url, m_timeouts.forgotPassword, true), "POST",
                  QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::Task<ApiResult<void>> BackendAPIClient::resetPassword(QString code, QString newPassword) {
    const auto url = endpointUrl(QStringLiteral("/auth/reset-password"));
    if (!url)
        co_return makeError(tr("Invalid URL"));
    // A new password is a credential like any other.
    if (!mayCarryCredentials(*url))
        co_return makeError(tr(kInsecureTransport));
    const QJsonObject body{{QStringLiteral("token"), code}, {QStringLiteral("new_password"), newPassword}};
    const auto reply = co_await send(makeRequest(*url, m_timeouts.resetPassword, true), "POST",
                                     QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!reply)
        co_return reply.error();
    // Without a detail of the service's, one in its words (see authenticate()).
    if (reply.value().status != 200)
        co_return makeError(
            extractDetail(reply.value().body).value_or(QStringLiteral("Password reset failed")),
            reply.value().status);
    co_return ApiResult<void>{};
}

QCoro::Task<ApiResult<QString>> BackendAPIClient::transcribe(QByteArray audioData, QString language,
                                                             CancelToken cancel) {
    // mayRefresh starts true, so at most one retry follows a 401.
    co_return co_await transcribeOnce(std::move(audioData), std::move(language), std::move(cancel), true);
}

QCoro::Task<ApiResult<QString>> BackendAPIClient::transcribeOnce(QByteArray audioData, QString language,
                                                                 CancelToken cancel, bool mayRefresh) {
    const auto url = endpointUrl(QStringLiteral("/transcribe"));
    if (!url)
        co_return makeError(tr("Invalid transcribe URL"));
    QNetworkRequest request = makeRequest(*url, m_timeouts.transcribe, true);
    // Taken before addJWT, so renewAfterUnauthorized can tell whether the cache changed while this
    // request was out.
    const std::optional<QString> sentToken = cachedJWT();
    if (auto refused = addJWT(request, sentToken))
        co_return *refused;

    // The audio goes as base64 inside JSON, so the body is about 4/3 the size of the raw bytes.
    const QJsonObject body{{QStringLiteral("audio_base64"), QString::fromLatin1(audioData.toBase64())},
                           {QStringLiteral("language"), language}};
    qCInfo(lcBackend).noquote()
        << QStringLiteral("📤 Sending transcription request (%1 bytes)").arg(audioData.size());
    const auto reply =
        co_await send(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), cancel);
    if (!reply)
        co_return reply.error();

    // The retry below runs with mayRefresh false, so a second 401 ends as session expired.
    if (reply.value().status == 401) {
        // One silent refresh per call: a second 401 means the server refuses even a fresh token.
        if (!mayRefresh || !co_await renewAfterUnauthorized(sentToken))
            co_return sessionExpiredError();
        qCInfo(lcBackend).noquote() << QStringLiteral(
            "🔄 Token refreshed mid-session, retrying transcription");
        co_return co_await transcribeOnce(std::move(audioData), std::move(language), std::move(cancel),
                                          false);
    }

    // A 200 without a string "text" falls through and is reported as a failure with the body.
    if (reply.value().status == 200) {
        const auto object = parseObject(reply.value().body);
        if (object && object->value(QLatin1String("text")).isString()) {
            const QString text = object->value(QLatin1String("text")).toString();
            qCInfo(lcBackend).noquote()
                << QStringLiteral("✅ Transcription: %1 chars").arg(graphemetext::count(text));
            co_return text;
        }
    }

    // A stateless decoder reports invalid UTF-8 through hasError instead of carrying state.
    // Invalid bytes replace the body text with "Unknown error".
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString bodyText = toUtf16(reply.value().body);
    BackendError failed =
        makeError(tr("Transcription failed: %1").arg(toUtf16.hasError() ? tr("Unknown error") : bodyText));
    // The status is kept apart from the message, so callers can branch on it.
    failed.httpStatus = reply.value().status;
    co_return failed;
}

QCoro::Task<ApiResult<QString>> BackendAPIClient::openTranscriptionStream(int sampleRate, QString language) {
    const QJsonObject body{{QStringLiteral("sample_rate"), sampleRate},
                           {QStringLiteral("language"), language}};
    // Opening is the only JSON call of a stream. Its reply field "stream_id" names the stream for
    // the later calls.
    co_return co_await streamCall(QStringLiteral("/transcribe/stream"),
                                  QJsonDocument(body).toJson(QJsonDocument::Compact), true,
                                  QStringLiteral("stream_id"), true);
}

namespace {

// The path of a stream's request: the id in the path, where a balancer finds it.
QString streamPath(const QString& streamId, const char* what, qint64 offset) {
    // For example, the id "ab/c" with "audio" and offset 320 gives
    // "/transcribe/stream/ab%2Fc/audio?offset=320". Encoding keeps a slash in the id from adding a
    // path segment.
    return QStringLiteral("/transcribe/stream/%1/%2?offset=%3")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(streamId)), QLatin1String(what))
        .arg(offset);
}

} // namespace

QCoro::Task<ApiResult<QString>> BackendAPIClient::sendStreamAudio(QString streamId, qint64 offset,
                                                                  QByteArray pcm) {
    // Raw PCM body, and the reply's "partial" field is returned.
    co_return co_await streamCall(streamPath(streamId, "audio", offset), std::move(pcm), false,
                                  QStringLiteral("partial"), true);
}

QCoro::Task<ApiResult<QString>> BackendAPIClient::finishTranscriptionStream(QString streamId, qint64 offset,
                                                                            QByteArray pcm) {
    // The closing call returns the final "text".
    co_return co_await streamCall(streamPath(streamId, "end", offset), std::move(pcm), false,
                                  QStringLiteral("text"), true);
}

QCoro::Task<ApiResult<QString>> BackendAPIClient::streamCall(QString pathAndQuery, QByteArray body,
                                                             bool jsonBody, QString key, bool mayRefresh) {
    const auto url = endpointUrl(pathAndQuery);
    if (!url)
        co_return makeError(tr("Invalid transcribe URL"));
    QNetworkRequest request = makeRequest(*url, m_timeouts.transcribeStream, jsonBody);
    // Raw PCM replaces the JSON content type that makeRequest would set.
    if (!jsonBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    const std::optional<QString> sentToken = cachedJWT();
    if (auto refused = addJWT(request, sentToken))
        co_return *refused;
    // An empty last piece still goes as a body of length 0. Built before the co_await: GCC 12
    // mishandles temporaries inside a co_await expression.
    QByteArray payload = body.isNull() ? QByteArray("") : body;
    const auto reply = co_await send(request, "POST", std::move(payload));
    if (!reply)
        co_return reply.error();
    if (reply.value().status == 401) {
        if (!mayRefresh || !co_await renewAfterUnauthorized(sentToken))
            co_return sessionExpiredError();
        qCInfo(lcBackend).noquote() << QStringLiteral(
            "🔄 Token refreshed mid-session, retrying transcription");
        // The original body, possibly null, is passed on, and the retry builds its own payload
        // from it.
        co_return co_await streamCall(std::move(pathAndQuery), std::move(body), jsonBody, std::move(key),
                                      false);
    }
    // Any status other than 200, or a missing string under key, becomes a failure. An example
    // message is "HTTP 500" followed by the service's detail.
    const auto object = reply.value().status == 200 ? parseObject(reply.value().body) : std::nullopt;
    if (object && object->value(key).isString())
        co_return object->value(key).toString();
    const std::optional<QString> detail = extractDetail(reply.value().body);
    BackendError failed = makeError(tr("Transcription stream failed: HTTP %1").arg(reply.value().status) +
                                    (detail ? QStringLiteral(" ") + *detail : QString()));
    failed.httpStatus = reply.value().status;
    co_return failed;
}

QCoro::Task<ApiResult<void>> BackendAPIClient::getAnswer(AnswerRequest request, ChunkHandler onChunk,
                                                         CancelToken cancel) {
    // mayRefresh starts true, so at most one retry follows a 401.
    co_return co_await answerOnce(std::move(request), std::move(onChunk), std::move(cancel), true);
}

QCoro::Task<ApiResult<void>> BackendAPIClient::answerOnce(AnswerRequest answer, ChunkHandler onChunk,
                                                          CancelToken cancel, bool mayRefresh) {
    // One value reused by every path that ends as cancelled.
    const TransportError cancelled{TransportError::Kind::Cancelled, QStringLiteral("Request cancelled")};
    const auto url = endpointUrl(QStringLiteral("/answer"));
    if (!url)
        co_return makeError(tr("Invalid answer URL"));
    QNetworkRequest request = makeRequest(*url, m_timeouts.answer, true);
    const std::optional<QString> sentToken = cachedJWT();
    if (auto refused = addJWT(request, sentToken))
        co_return *refused;

    qCInfo(lcBackend).noquote()
        << QStringLiteral("📤 Sending streaming answer request (coding: %1, q: %2 chars, images: %3)")
               .arg(answer.isCodingMode ? QStringLiteral("true") : QStringLiteral("false"))
               .arg(graphemetext::count(answer.question))
               .arg(answer.images.size());

    if (cancel.isCancelled())
        co_return cancelled;
    // The reply is started directly rather than through send, so the body can be read while it
    // streams in.
    ReplyGuard reply(start(request, "POST", QJsonDocument(answer.toJson()).toJson(QJsonDocument::Compact)));
    QPointer<QNetworkReply> watched(reply.get());
    const auto cancelConnection = cancel.onCancel(reply.get(), [watched]() {
        if (watched)
            watched->abort();
    });
    // An unread body is dropped with the reply when the guard deletes it.
    const auto finishWith = [&](ApiResult<void> result) {
        QObject::disconnect(cancelConnection);
        return result;
    };
    const auto transportFailure = [&]() -> std::optional<ApiError> {
        // Checked first: an abort from the token reports Cancelled, not the network error the
        // abort produced.
        if (cancel.isCancelled())
            return ApiError(cancelled);
        if (networkerrors::isTransportFailure(watched->error()))
            return networkerrors::toTransportError(watched->error(), watched->errorString(), false);
        return std::nullopt;
    };

    // The status decides everything before a single line of the body is read.
    while (watched && !watched->isFinished() &&
           !watched->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await ReplyActivity(watched);
    // A reply deleted while waiting is reported as a cancellation.
    if (!watched)
        co_return finishWith(cancelled);
    if (auto failure = transportFailure())
        co_return finishWith(*failure);
    const QVariant statusValue = watched->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) {
        if (watched->error() != QNetworkReply::NoError)
            co_return finishWith(
                networkerrors::toTransportError(watched->error(), watched->errorString(), false));
        co_return finishWith(makeError(tr("Invalid response")));
    }
    const int status = statusValue.toInt();

    if (status == 401) {
        // Disconnects the cancel handler before waiting on the refresh. The old reply itself stays
        // in the guard until this call returns.
        finishWith({});
        if (!mayRefresh || !co_await renewAfterUnauthorized(sentToken))
            co_return sessionExpiredError();
        qCInfo(lcBackend).noquote() << QStringLiteral(
            "🔄 Token refreshed mid-session, retrying answer request");
        co_return co_await answerOnce(std::move(answer), std::move(onChunk), std::move(cancel), false);
    }
    // A failing status ends the call without reading its body.
    if (status != 200)
        co_return finishWith(makeError(tr("Answer request failed: HTTP %1").arg(status)));

    LineSplitter splitter;
    // The whole text is collected only for the character count in the log.
    QString full;
    const QByteArray dataPrefix = QByteArrayLiteral("data: ");
    // Returns a result when the line ends the stream, nothing when reading goes on.
    const auto handleLine = [&](const QByteArray& line) -> std::optional<ApiResult<void>> {
        // Lines without the "data: " prefix, such as blank separators, comments or "event:" lines,
        // are skipped.
        if (!line.startsWith(dataPrefix))
            return std::nullopt;
        const QByteArray payload = line.mid(dataPrefix.size());
        if (payload == "[DONE]") {
            qCInfo(lcBackend).noquote()
                << QStringLiteral("✅ Streaming complete: %1 chars").arg(graphemetext::count(full));
            return ApiResult<void>{};
        }
        // The service's error marker becomes the error message verbatim, for example "[ERROR:
        // overloaded]".
        if (payload.startsWith("[ERROR:"))
            return ApiResult<void>(makeError(QString::fromUtf8(payload)));
        const auto fragment = decodeJsonString(payload);
        // An undecodable chunk is logged and skipped, and the stream goes on.
        if (!fragment) {
            qCWarning(lcBackend).noquote()
                << QStringLiteral("⚠️ Failed to decode chunk: ") + QString::fromUtf8(payload);
            return std::nullopt;
        }
        // Checked before each fragment, so nothing reaches onChunk after a cancel.
        if (cancel.isCancelled())
            return ApiResult<void>(cancelled);
        full += *fragment;
        if (onChunk)
            onChunk(*fragment);
        return std::nullopt;
    };

    for (;;) {
        if (cancel.isCancelled() || !watched)
            co_return finishWith(cancelled);
        // Read before readAll, so every byte that arrived before the finish is still taken in this
        // pass.
        const bool ended = watched->isFinished();
        for (const QByteArray& line : splitter.feed(watched->readAll())) {
            if (auto result = handleLine(line))
                co_return finishWith(std::move(*result));
            // onChunk runs caller code. If the reply is gone afterwards, the call ends as
            // cancelled.
            if (!watched)
                co_return finishWith(cancelled);
        }
        // Only a finished reply with no unread bytes ends the loop. Data still buffered is read
        // first.
        if (ended && watched->bytesAvailable() == 0) {
            // A connection lost mid-stream is reported here, after all data received before it was
            // used.
            if (auto failure = transportFailure())
                co_return finishWith(*failure);
            // Flushes a final line that had no trailing newline, so a last "data: [DONE]" is still
            // seen.
            for (const QByteArray& line : splitter.finish()) {
                if (auto result = handleLine(line))
                    co_return finishWith(std::move(*result));
            }
            // A stream that ends cleanly without [DONE] still counts as success.
            co_return finishWith({});
        }
        // Waits for more data or the end of the reply, then loops to read it.
        co_await ReplyActivity(watched);
    }
}
