/*
 * Lets QML put plain text on the system clipboard and read its text back; both calls do nothing
 * (or give an empty string) when there is no clipboard.
 */
#include "ui/AnswerClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

AnswerClipboard::AnswerClipboard(QObject* parent)
    : QObject(parent) {}

void AnswerClipboard::copyPlainText(const QString& text) const {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        // QClipboard takes ownership of the mime data it is given, so it is not deleted here.
        auto* data = new QMimeData;
        data->setText(text);
        clipboard->setMimeData(data, QClipboard::Clipboard);
    }
}

QString AnswerClipboard::plainText() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}
