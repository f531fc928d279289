/*
 * Keeps the fixed project name list in one static and checks texts against it, stopping at the
 * first name found.
 */
#include "ui/ProjectNames.h"

const QStringList& projectNames() {
    // Built on the first call only; every caller then shares this one list by reference.
    static const QStringList names{
        QStringLiteral("StreamSync"), QStringLiteral("PaymentHub"), QStringLiteral("DataPulse"),
        QStringLiteral("ShopFlow"),   QStringLiteral("UserVault"),  QStringLiteral("DataFlow"),
        QStringLiteral("CloudSync"),  QStringLiteral("ApiGateway"), QStringLiteral("MetricsEngine"),
        QStringLiteral("CacheLayer"),
    };
    return names;
}

bool mentionsProjectName(const QString& text) {
    for (const QString& name : projectNames()) {
        if (text.contains(name))
            return true;
    }
    return false;
}
