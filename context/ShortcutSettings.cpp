/*
 * Keeps the key combination for each action in m_keys and writes every change straight to
 * QSettings under kGroup/<action id>. Statuses, the unavailable reason and the suspended flag live
 * only in memory and are set from outside. The constructor loads every action once, and each
 * setter emits its signal only on a real change. The static helpers convert between
 * QKeyCombination and stored or shown text. whyUnusable is the single check for both recorded keys
 * and text read back from the store.
 */
#include "context/ShortcutSettings.h"

#include "context/ContextLog.h"
#include "context/ShortcutKeys.h"

#include <QKeySequence>
#include <QSettings>

namespace {

QString settingsKey(ShortcutAction action) {
    // Example: "globalShortcuts/sendNow".
    return ShortcutSettings::kGroup + QLatin1Char('/') + shortcutActionInfo(action).id;
}

} // namespace

ShortcutSettings::ShortcutSettings(QObject* parent)
    : QObject(parent) {
    const QSettings settings;
    for (const ShortcutActionInfo& info : shortcutActions()) {
        const QVariant stored = settings.value(settingsKey(info.action));
        // No stored value means the user never touched this shortcut, so it gets its default. An
        // empty string is an explicit removal and stays removed instead of falling back.
        if (!stored.isValid()) {
            m_keys.insert(info.action, info.defaultKeys);
            continue;
        }
        const QString text = stored.toString();
        if (text.isEmpty()) {
            m_keys.insert(info.action, QKeyCombination());
            continue;
        }
        // Text that does not parse, or fails whyUnusable, gets the default in memory. The stored
        // entry is left as it is.
        const std::optional<QKeyCombination> keys = fromPortableText(text);
        if (!keys)
            qCWarning(lcContext).noquote()
                << QStringLiteral("⚠️ Stored shortcut \"%1\" for %2 is not usable; using %3")
                       .arg(text, info.title, displayText(info.defaultKeys));
        m_keys.insert(info.action, keys.value_or(info.defaultKeys));
    }
}

void ShortcutSettings::setKeys(ShortcutAction action, QKeyCombination keys) {
    // Equal keys return early with no write, log line or signal. Any combination is accepted here;
    // refusing unusable or duplicate keys is left to the caller, as ShortcutListModel does.
    if (m_keys.value(action) == keys)
        return;
    m_keys.insert(action, keys);
    // A removal writes an empty string rather than deleting the entry, which keeps it distinct
    // from an untouched default.
    QSettings().setValue(settingsKey(action), portableText(keys));
    const QString title = shortcutActionInfo(action).title;
    qCInfo(lcContext).noquote()
        << (!isSet(keys) ? QStringLiteral("⌨️ Shortcut for %1 removed").arg(title)
                         : QStringLiteral("⌨️ Shortcut for %1 set to %2").arg(title, displayText(keys)));
    emit keysChanged();
}

void ShortcutSettings::restoreDefaults() {
    // Dropping the whole group makes every action read its default on the next start. The log line
    // is always written, but keysChanged fires only when some key actually differed.
    QSettings().remove(kGroup);
    bool changed = false;
    for (const ShortcutActionInfo& info : shortcutActions()) {
        changed = changed || m_keys.value(info.action) != info.defaultKeys;
        m_keys.insert(info.action, info.defaultKeys);
    }
    qCInfo(lcContext).noquote() << QStringLiteral("🔄 Shortcuts restored to defaults");
    if (changed)
        emit keysChanged();
}

std::optional<ShortcutAction> ShortcutSettings::actionWithKeys(QKeyCombination keys) const {
    // Unset keys match nothing, so several removed shortcuts never count as sharing keys. The
    // first match in the map's key order wins.
    if (!isSet(keys))
        return std::nullopt;
    for (auto entry = m_keys.cbegin(); entry != m_keys.cend(); ++entry) {
        if (entry.value() == keys)
            return entry.key();
    }
    return std::nullopt;
}

void ShortcutSettings::setStatus(ShortcutAction action, const ShortcutStatus& status) {
    if (m_status.value(action) == status)
        return;
    m_status.insert(action, status);
    emit statusChanged();
}

void ShortcutSettings::setUnavailableReason(const QString& reason) {
    if (m_unavailableReason == reason)
        return;
    m_unavailableReason = reason;
    emit unavailableReasonChanged();
}

void ShortcutSettings::setSuspended(bool suspended) {
    if (m_suspended == suspended)
        return;
    m_suspended = suspended;
    emit suspendedChanged();
}

QString ShortcutSettings::portableText(QKeyCombination keys) {
    if (!isSet(keys))
        return {};
    return QKeySequence(keys).toString(QKeySequence::PortableText);
}

QString ShortcutSettings::whyUnusable(QKeyCombination keys) {
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
    // The checks run in order, so only the first problem is reported.
    if (modifiers & Qt::KeypadModifier)
        return tr("Keypad keys cannot be a shortcut; use the main keys");
    if (modifiers & Qt::GroupSwitchModifier)
        return tr("AltGr cannot be part of a shortcut; use Ctrl, Alt or Super");
    if (!keySymbolFor(keys.key()))
        return tr("That key cannot be a shortcut; use a letter, digit, function or arrow key");
    // Shift alone does not count: Shift+A, for example, would take capital letters from the user's
    // typing.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return tr("Add Ctrl, Alt or Super: without them the keys would be taken from your typing");
    return {};
}

std::optional<QKeyCombination> ShortcutSettings::fromPortableText(const QString& text) {
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    // Empty text and multi-chord text such as "Ctrl+A, Ctrl+B" both fail the count of one.
    if (sequence.count() != 1 || !whyUnusable(sequence[0]).isEmpty())
        return std::nullopt;
    return sequence[0];
}

QString ShortcutSettings::displayText(QKeyCombination keys) {
    // Follows the platform's conventions and is never read back; only portableText is stored.
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}
