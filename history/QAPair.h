#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>

// One answered question as it is saved. Time stamps and screenshots of the live entry are not kept.
struct QAPair {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString question MEMBER question)
    Q_PROPERTY(QString answer MEMBER answer)
    Q_PROPERTY(QString mode MEMBER mode)

public:
    QUuid id = QUuid::createUuid();
    QString question;
    QString answer;
    QString mode; // "AUTO", "HOLD" or "CODING"
};

Q_DECLARE_METATYPE(QAPair)
