/*
 * Binds the desktop's global shortcuts from ShortcutSettings through a platform::GlobalShortcuts
 * backend it owns, and feeds what comes back into the settings and the log. Binding runs at
 * start(), after a keys change unless suspended, and on every suspend change; while suspended an
 * empty list is bound, which lets the keys go. The backend answers with bound() and per-action
 * outcomes, with unavailable() and a reason, or with activated() and an action id that comes out
 * as triggered(). m_logged and m_loggedUnavailable hold the last answers logged, so an identical
 * answer stays quiet.
 */
#include "app/GlobalShortcutService.h"

#include "app/AppLog.h"
#include "context/ShortcutSettings.h"

GlobalShortcutService::GlobalShortcutService(ShortcutSettings* settings,
                                             std::unique_ptr<platform::GlobalShortcuts> shortcuts,
                                             QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_shortcuts(std::move(shortcuts)) {
    connect(m_shortcuts.get(), &platform::GlobalShortcuts::bound, this, &GlobalShortcutService::onBound);
    connect(m_shortcuts.get(), &platform::GlobalShortcuts::unavailable, this,
            &GlobalShortcutService::onUnavailable);
    connect(m_shortcuts.get(), &platform::GlobalShortcuts::activated, this,
            &GlobalShortcutService::onActivated);
    connect(m_settings, &ShortcutSettings::keysChanged, this, [this] {
        // A recording ends by setting keys and then giving the shortcuts back: bind once, then.
        if (!m_settings->isSuspended())
            bindAsSet();
    });
    // Entering and leaving a recording both rebind: entering binds nothing, and leaving binds the
    // keys as set.
    connect(m_settings, &ShortcutSettings::suspendedChanged, this, &GlobalShortcutService::bindAsSet);
}

GlobalShortcutService::~GlobalShortcutService() = default;

void GlobalShortcutService::start() {
    bindAsSet();
}

void GlobalShortcutService::bindAsSet() {
    // m_settings is a QPointer, so it is null once the settings object is destroyed; the backend
    // is then left as it was.
    if (!m_settings)
        return;
    m_shortcuts->bind(m_settings->isSuspended() ? QList<platform::GlobalShortcuts::Binding>()
                                                : bindingsOf(*m_settings));
}

QList<platform::GlobalShortcuts::Binding>
GlobalShortcutService::bindingsOf(const ShortcutSettings& settings) {
    QList<platform::GlobalShortcuts::Binding> bindings;
    for (const ShortcutActionInfo& info : shortcutActions()) {
        const QKeyCombination keys = settings.keys(info.action);
        // Actions without keys are left out, so the desktop is never asked for an empty
        // combination.
        if (ShortcutSettings::isSet(keys))
            bindings.append({info.id, info.displayTitle(), keys});
    }
    return bindings;
}

void GlobalShortcutService::onBound(const platform::GlobalShortcuts::Outcomes& outcomes) {
    if (!m_settings)
        return;
    // A bound answer means the backend works, so an earlier unavailable reason is cleared, and
    // forgetting the logged reason lets a later unavailable answer be logged again.
    m_settings->setUnavailableReason(QString());
    m_loggedUnavailable.clear();
    // Standing aside for a recording changes nothing the user needs to read.
    if (outcomes.isEmpty() && m_settings->isSuspended())
        return;
    int active = 0;
    for (const ShortcutActionInfo& info : shortcutActions()) {
        // value() gives a default Outcome for an action the answer left out, so that action gets a
        // default-constructed status.
        const platform::GlobalShortcuts::Outcome outcome = outcomes.value(info.id);
        ShortcutStatus status;
        // A problem outranks a key the desktop chose instead; the second field is true only for a
        // problem.
        if (!outcome.problem.isEmpty())
            status = {outcome.problem, true};
        else if (!outcome.desktopKeys.isEmpty())
            status = {tr("The desktop set %1").arg(outcome.desktopKeys), false};
        m_settings->setStatus(info.action, status);
        // The count covers the actions in shortcutActions(), while the total in the summary below
        // is outcomes.size().
        active += outcome.active;

        // Warns only for an action the answer actually named, and only when its outcome differs
        // from the one logged last for that id.
        if (outcomes.contains(info.id) && !outcome.problem.isEmpty() && m_logged.value(info.id) != outcome)
            qCWarning(lcApp).noquote()
                << QStringLiteral("❌ Global shortcut %1 (%2): %3")
                       .arg(ShortcutSettings::displayText(m_settings->keys(info.action)), info.title,
                            outcome.problem);
    }
    // The summary, such as 2 of 3 working, is logged only when the whole answer differs from the
    // last one logged.
    if (outcomes != m_logged)
        qCInfo(lcApp).noquote()
            << QStringLiteral("⌨️ Global shortcuts: %1 of %2 working").arg(active).arg(outcomes.size());
    m_logged = outcomes;
}

void GlobalShortcutService::onUnavailable(const QString& reason) {
    if (!m_settings)
        return;
    m_settings->setUnavailableReason(reason);
    // Clearing m_logged makes the next bound answer log its summary again, even if it repeats the
    // previous one.
    m_logged.clear();
    if (reason != m_loggedUnavailable)
        qCWarning(lcApp).noquote() << QStringLiteral("⚠️ Global shortcuts do not work here: ") + reason;
    m_loggedUnavailable = reason;
}

void GlobalShortcutService::onActivated(const QString& id) {
    const std::optional<ShortcutAction> action = shortcutActionById(id);
    // Ids from the backend that match no known action are ignored.
    if (!action)
        return;
    qCInfo(lcApp).noquote() << QStringLiteral("⌨️ Global shortcut: ") + shortcutActionInfo(*action).title;
    emit triggered(*action);
}
