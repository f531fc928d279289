#include "context/ResumeTextSink.h"

#include "text/GraphemeText.h"

#include <algorithm>

namespace {
// Longer than any character people write (an emoji family, a letter with its accents).
constexpr qsizetype kLookAhead = 32;
} // namespace

ResumeTextSink::ResumeTextSink(qsizetype maxLength, CancelToken cancel)
    : m_maxLength(std::max<qsizetype>(maxLength, 0))
    , m_cancel(std::move(cancel)) {}

bool ResumeTextSink::append(QStringView text) {
    if (shouldStop())
        return false;
    const qsizetype room = m_maxLength - m_text.size();
    if (text.size() <= room) {
        m_text += text;
        return true;
    }
    // A little more than fits shows whether the cut lands inside a character.
    m_text += text.first(std::min(text.size(), room + kLookAhead));
    m_text = graphemetext::prefixWithinLength(m_text, m_maxLength);
    m_full = true;
    return false;
}

ResumeReadResult ResumeTextSink::finish() {
    if (isCancelled())
        return ResumeReadResult::failure(QStringLiteral("the read was cancelled"),
                                         ResumeReadResult::Status::Cancelled);
    ResumeReadResult result = ResumeReadResult::success(m_text);
    result.truncated = m_full;
    return result;
}
