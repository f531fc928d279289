#pragma once

#include <QLoggingCategory>

// Every notable event is one line through Qt's logging, written with qCInfo/qCWarning(...).noquote()
// in the category of the library that writes it. Nothing else in the program prints. Never pass a
// password or a token to a log line.
namespace zlog {

// Formats each message as one line: "<time> <category> <text>". Called once by each program.
void installLineFormat();

} // namespace zlog
