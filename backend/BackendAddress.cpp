/*
 * Checks a backend address someone typed and turns it into the base URL requests are built from.
 * parse trims the text and refuses it, with a translated reason, when it is empty, invalid, not
 * http or https, has no host, carries a user name or password, or has a "?" or "#" part. It also
 * refuses plain http to anything but this machine. An accepted address gets its path segments
 * normalised and its trailing slashes removed. isLoopback backs that http check.
 */
#include "backend/BackendAddress.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QUrl>

namespace {

// tr() for the reasons an address is refused, under the translation context "BackendAddress".
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(BackendAddress)
};

} // namespace

namespace backendaddress {

bool isLoopback(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    // A host that is a name rather than an IP gives a null QHostAddress, so any name other than
    // "localhost" counts as not loopback.
    return !address.isNull() && address.isLoopback();
}

Parsed parse(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {{}, Texts::tr("Enter the server's address, such as https://zazizeru.example.com")};
    // StrictMode makes malformed input leave the URL invalid instead of being quietly corrected,
    // so the isValid check below catches it.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return {
            {},
            Texts::tr("“%1” is not a server address; it starts with https:// and names a host").arg(trimmed)};
    if (!url.userInfo().isEmpty())
        return {{}, Texts::tr("Leave the user name and password out of the server address")};
    if (url.hasQuery() || url.hasFragment())
        return {{}, Texts::tr("A server address has no “?” or “#” part")};
    if (scheme == QLatin1String("http") && !isLoopback(url))
        return {{},
                Texts::tr("Use https:// for a server on another machine: over plain http:// your password "
                          "would travel unencrypted")};
    QUrl tidy = url.adjusted(QUrl::NormalizePathSegments);
    QString path = tidy.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    tidy.setPath(path);
    return {tidy.toString(), {}};
}

} // namespace backendaddress
