#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the answer views need from C++ besides their blocks (AnswerBlocks): the text the copy
// button copies, and the monospaced font for code.
class AnswerFormatter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
public:
    explicit AnswerFormatter(QObject* parent = nullptr);

    QString monospaceFamily() const;

    // The code blocks when the answer has any, else the whole answer.
    Q_INVOKABLE QString copyText(const QString& answer) const;
};
