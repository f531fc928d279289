#pragma once

#include <QObject>
#include <QTimer>

class InterviewController;

// Hands memory the program has freed back to the system at the quiet moments after a burst of
// work: an answer finished (streaming lays the answer's text out again and again) or a session
// ended (its view is gone). Without it the allocator keeps the freed pages for good, and the
// program stays as large as its busiest moment.
class HeapTrim : public QObject {
    Q_OBJECT
public:
    explicit HeapTrim(InterviewController* controller, QObject* parent = nullptr);

private:
    static void trim();

    QTimer m_settle;
};
