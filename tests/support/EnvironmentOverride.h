/*
 * Records each variable's prior state before changing it and restores every one of them on
 * destruction, so a test's environment changes end with its scope. The name is kept as a pointer
 * and must stay valid until then.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace zaz::test {

// Sets or clears environment variables of this process while it lives; a null value clears.
class EnvironmentOverride {
public:
    EnvironmentOverride() = default;
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

    void set(const char* name, const QByteArray& value) {
        m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    ~EnvironmentOverride() {
        // Restores newest first, so a variable set twice gets back the value it had before the
        // first set.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

} // namespace zaz::test
