/*
 * Decides which answer links may be opened and opens only those with the desktop's handler,
 * logging refusals.
 */
#include "ui/AnswerLinks.h"

#include "ui/UiLog.h"

#include <QDesktopServices>

AnswerLinks::AnswerLinks(QObject* parent)
    : QObject(parent) {}

bool AnswerLinks::isOpenable(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A web link needs a host: "http:page" parses but is refused.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto");
}

bool AnswerLinks::open(const QString& link) const {
    // Strict parsing makes a malformed link invalid, so isOpenable refuses it.
    const QUrl url(link, QUrl::StrictMode);
    if (!isOpenable(url)) {
        // Only the scheme: the rest of a link nobody vetted does not belong in the log.
        qCWarning(lcUi).noquote() << QStringLiteral("⚠️ Link not opened: \"%1\" links are not followed")
                                         .arg(url.scheme().left(20));
        return false;
    }
    return QDesktopServices::openUrl(url);
}
