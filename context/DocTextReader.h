#pragma once

#include "context/ResumeReadResult.h"

#include <QCoro/QCoroTask>
#include <chrono>

// Text of a legacy Word document through the antiword converter, run with an argument list
// (never through a shell) and stopped when it takes longer than the time limit.
class DocTextReader {
public:
    static QCoro::Task<ResumeReadResult> read(QString path, QString program,
                                              std::chrono::milliseconds timeout);
};
