#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

// One answered question of the live conversation, in the order the interview produced them.
// Screenshots are the images sent with a CODING batch; they are never saved to disk.
struct ConversationEntry {
    QString question;
    QString answer;
    QDateTime timestamp;
    QList<QImage> screenshots;
};
