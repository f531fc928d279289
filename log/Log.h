#pragma once

#include <QLoggingCategory>
#include <QString>

// Every notable event is one line through Qt's logging, in the category of the library that
// writes it. Nothing else in the program prints. Never pass a password or a token here.
namespace zlog {

void info(const QLoggingCategory& category, const QString& line);
void warning(const QLoggingCategory& category, const QString& line);

// Formats each message as one line: "<time> <category> <text>". Called once by each program.
void installLineFormat();

} // namespace zlog
