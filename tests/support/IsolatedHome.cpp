/*
 * Creates the temporary home, then points HOME and the three XDG variables into it, making each
 * folder first so code that writes there finds it already present.
 */
#include "tests/support/IsolatedHome.h"

#include <QDir>
#include <cstdlib>

namespace zaz::test {

IsolatedHome::IsolatedHome() {
    if (!m_dir.isValid())
        qFatal("cannot create a temporary home folder");
    const QByteArray root = m_dir.path().toUtf8();
    const auto setFolder = [&](const char* name, const char* relative) {
        const QByteArray folder = root + relative;
        QDir().mkpath(QString::fromUtf8(folder));
        ::setenv(name, folder.constData(), 1);
    };
    // An empty relative part makes HOME the temporary folder itself.
    setFolder("HOME", "");
    setFolder("XDG_DATA_HOME", "/.local/share");
    setFolder("XDG_CONFIG_HOME", "/.config");
    setFolder("XDG_CACHE_HOME", "/.cache");
}

} // namespace zaz::test
