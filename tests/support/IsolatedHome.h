#pragma once

#include <QString>
#include <QTemporaryDir>

namespace zaz::test {

// Points HOME and the XDG folders at a fresh temporary folder so that settings, sessions and
// caches written by a test never touch the real home. Must exist before the application object.
class IsolatedHome {
public:
    IsolatedHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace zaz::test
