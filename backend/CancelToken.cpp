/*
 * Copies share one state, so one cancel reaches every copy.
 */
#include "backend/CancelToken.h"

CancelToken::CancelToken()
    : m_state(std::make_shared<zaz::backend_detail::CancelState>()) {}

void CancelToken::cancel() const {
    // Only the first cancel emits.
    if (!m_state->cancelled.exchange(true))
        emit m_state->cancelRequested();
}

bool CancelToken::isCancelled() const {
    return m_state->cancelled.load();
}
