#include "log/Log.h"

#include <QString>

namespace zlog {

void installLineFormat() {
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{category} %{message}"));
}

} // namespace zlog
