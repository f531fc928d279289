/*
 * Copy actions for QML. Each one puts its text on the system clipboard as fresh MIME data, then
 * logs how much was copied, as counted by graphemetext::count.
 */
#include "history/QACardActions.h"

#include "history/HistoryLog.h"
#include "text/GraphemeText.h"
#include "ui/AnswerSegments.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

void putOnClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard nothing is copied, but the caller still logs the copy.
    if (!clipboard)
        return;
    clipboard->clear(QClipboard::Clipboard);
    auto* data = new QMimeData;
    data->setText(text);
    // The clipboard takes ownership of the MIME data, so it is not deleted here.
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

} // namespace

QACardActions::QACardActions(QObject* parent)
    : QObject(parent) {}

bool QACardActions::hasCodeBlocks(const QString& answer) {
    // The leading :: calls the free function instead of recursing into this static member of the
    // same name.
    return ::hasCodeBlocks(answer);
}

void QACardActions::copyCodeOnly(const QString& answer) {
    const QString code = extractCodeBlocks(answer);
    putOnClipboard(code);
    qCInfo(lcHistory).noquote()
        << QStringLiteral("📋 Copied code only (%1 chars)").arg(graphemetext::count(code));
}

void QACardActions::copyFullAnswer(const QString& answer) {
    putOnClipboard(answer);
    qCInfo(lcHistory).noquote()
        << QStringLiteral("📋 Copied full answer (%1 chars)").arg(graphemetext::count(answer));
}
