#pragma once

#include <QString>

class QUrl;

// A backend base URL as a person or a command line gives it: checked, and tidied into the form
// requests are built from (scheme, host, port and path, no trailing slash).
namespace backendaddress {

struct Parsed {
    QString url;   // when accepted
    QString error; // why not, worded for the person who typed it
    bool ok() const { return error.isEmpty(); }
};

// Plain http:// is accepted only for this machine, where nothing crosses a network.
Parsed parse(const QString& text);
// localhost, 127.0.0.0/8 or ::1.
bool isLoopback(const QUrl& url);

} // namespace backendaddress
