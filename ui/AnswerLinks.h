#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Links in answers come from a model and are not to be trusted: only web pages and mail
// addresses are offered as links and opened; anything else (files, scripts, other programs'
// schemes) stays plain text.
class AnswerLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit AnswerLinks(QObject* parent = nullptr);

    // http and https with a host, or mailto.
    static bool isOpenable(const QUrl& url);

    // Opens the link with the desktop's handler when it is openable; false (and logged) otherwise.
    Q_INVOKABLE bool open(const QString& link) const;
};
