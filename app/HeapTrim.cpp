/*
 * Waits two seconds after the controller stops generating or the interview ends, then asks glibc
 * to return free heap memory to the system. The timer is single-shot and start() restarts it, so a
 * burst of changes within the wait ends in one trim. Without glibc the trim does nothing.
 */
#include "app/HeapTrim.h"

#include "engine/InterviewController.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// Long enough for the views to have settled after the change.
constexpr int kSettleMs = 2000;
} // namespace

HeapTrim::HeapTrim(InterviewController* controller, QObject* parent)
    : QObject(parent) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &HeapTrim::trim);
    connect(controller, &InterviewController::isGeneratingChanged, this, [this, controller] {
        if (!controller->isGenerating())
            m_settle.start();
    });
    connect(controller, &InterviewController::isInterviewActiveChanged, this, [this, controller] {
        if (!controller->isInterviewActive())
            m_settle.start();
    });
}

void HeapTrim::trim() {
#ifdef __GLIBC__
    // A pad of 0 keeps no extra free space at the top of the heap.
    malloc_trim(0);
#endif
}
