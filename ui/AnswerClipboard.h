#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The system clipboard for the views: answers and code go on it as plain text only.
class AnswerClipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit AnswerClipboard(QObject* parent = nullptr);

    // Replaces whatever the clipboard held with exactly this text.
    Q_INVOKABLE void copyPlainText(const QString& text) const;
    Q_INVOKABLE QString plainText() const;
};
