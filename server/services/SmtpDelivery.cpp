#include "server/services/SmtpDelivery.h"

#include "server/services/MailMessage.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <memory>

namespace zaz::server {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value)
        return {};
    std::string out(value);
    curl_free(value);
    return out;
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]" || host == "::1";
}

struct Upload {
    const std::string& message;
    std::size_t sent = 0;
};

std::size_t readMessage(char* buffer, std::size_t size, std::size_t count, void* userData) {
    auto* upload = static_cast<Upload*>(userData);
    const std::size_t room = size * count;
    const std::size_t left = upload->message.size() - upload->sent;
    const std::size_t chunk = std::min(room, left);
    std::memcpy(buffer, upload->message.data() + upload->sent, chunk);
    upload->sent += chunk;
    return chunk;
}

// The relay's words on one line: its reply may hold line breaks or bytes a log should not.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = ' ';
    }
    return text;
}

int checkStopping(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(userData)->load() ? 1 : 0;
}

} // namespace

std::optional<SmtpDelivery> SmtpDelivery::create(Settings settings, std::string& error) {
    curl_global_init(CURL_GLOBAL_DEFAULT); // counted by libcurl; once at start-up, before any thread
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, settings.url.c_str(), 0) != CURLUE_OK) {
        error = "not a URL; expected smtp://host:port or smtps://host:port";
        return std::nullopt;
    }
    const std::string scheme = urlPart(url.get(), CURLUPART_SCHEME);
    const std::string host = urlPart(url.get(), CURLUPART_HOST);
    if ((scheme != "smtp" && scheme != "smtps") || host.empty()) {
        error = "expected smtp://host:port or smtps://host:port";
        return std::nullopt;
    }
    SmtpDelivery delivery;
    delivery.m_shownUrl =
        scheme + "://" + host + ":" + urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    delivery.m_loopback = isLoopbackHost(host);
    delivery.m_implicitTls = scheme == "smtps";
    delivery.m_hasCredentials = !settings.user.empty() || !urlPart(url.get(), CURLUPART_USER).empty();
    delivery.m_settings = std::move(settings);
    return delivery;
}

Result<std::string> SmtpDelivery::deliver(const Mail& mail, const std::atomic<bool>& stopping) {
    const auto fail = [this](const std::string& why) {
        return Failure{Failure::Kind::Upstream, "the relay " + m_shownUrl + " failed: " + oneLine(why)};
    };
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        return fail("libcurl could not start");

    const std::string message = formatMessage(mail, m_settings.fromAddress);
    Upload upload{message};
    const std::string from = "<" + m_settings.fromAddress + ">";
    std::unique_ptr<curl_slist, ListDeleter> recipients(
        curl_slist_append(nullptr, ("<" + mail.to + ">").c_str()));
    char errorText[CURL_ERROR_SIZE] = {};

    // A password never crosses the network in the clear: with credentials, a relay elsewhere
    // must agree to STARTTLS; without them, it is used where the relay offers it.
    curl_usessl tls = CURLUSESSL_TRY;
    if (m_implicitTls || (!m_loopback && m_hasCredentials))
        tls = CURLUSESSL_ALL;
    else if (m_loopback)
        tls = CURLUSESSL_NONE;

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, m_settings.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(tls));
    if (!m_settings.user.empty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, m_settings.user.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, m_settings.password.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(std::min(m_settings.timeoutSeconds, 10)));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(m_settings.timeoutSeconds));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkStopping);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stopping);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = curl_easy_perform(handle);
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return fail("the service is stopping");
    if (result != CURLE_OK)
        return fail(errorText[0] ? errorText : curl_easy_strerror(result));
    return "sent through " + m_shownUrl;
}

} // namespace zaz::server
