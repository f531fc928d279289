#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the answer views need from C++: the segments of an answer with their styled text, the
// text the copy button copies, and the monospaced font for code.
class AnswerFormatter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
public:
    explicit AnswerFormatter(QObject* parent = nullptr);

    QString monospaceFamily() const;

    // One map per segment, in answer order: "isCode", "content" (as received) and "html".
    Q_INVOKABLE QVariantList segments(const QString& answer) const;
    // The code blocks when the answer has any, else the whole answer.
    Q_INVOKABLE QString copyText(const QString& answer) const;
};
