#pragma once

#include "backend/CancelToken.h"
#include "context/ResumeReadResult.h"

#include <QCoro/QCoroTask>
#include <chrono>

// Text of a legacy Word document through the antiword converter, run with an argument list
// (never through a shell) and stopped when it takes longer than the time limit or the read is
// cancelled. At most `maxTextLength` UTF-16 units of its output are kept.
class DocTextReader {
public:
    static QCoro::Task<ResumeReadResult> read(QString path, QString program,
                                              std::chrono::milliseconds timeout, qsizetype maxTextLength,
                                              CancelToken cancel);
};
