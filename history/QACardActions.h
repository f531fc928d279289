#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The copy actions of a saved answer in the history: the code only, or the whole answer.
class QACardActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit QACardActions(QObject* parent = nullptr);

    // Whether "Copy Code" is offered: a block with a line break right after its opening fence.
    Q_INVOKABLE static bool hasCodeBlocks(const QString& answer);
    Q_INVOKABLE static void copyCodeOnly(const QString& answer);
    Q_INVOKABLE static void copyFullAnswer(const QString& answer);
};
