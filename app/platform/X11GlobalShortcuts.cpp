/*
 * Holds global shortcuts as key grabs on the X server's root window, over a separate xcb
 * connection. The constructor connects, reads which modifier bits Alt, Super and Num Lock use, and
 * watches the connection's socket; bind() stores the bindings, and grabAll releases every grab and
 * takes one set per binding, reporting through bound(). readEvents handles the queued events: a
 * press that matches a grab emits activated(), a keyboard mapping change regrabs everything, and a
 * broken connection ends in unavailable(). m_grabs lists every grab held so that each can be
 * released.
 */
#include "app/platform/X11GlobalShortcuts.h"

#include "context/ShortcutKeys.h"

#include <QMetaObject>
#include <cstdlib>

namespace {

// Keysyms whose keycodes readModifierMapping looks for in the server's modifier map.
constexpr quint32 kNumLock = 0xff7f;
constexpr quint32 kAltL = 0xffe9;
constexpr quint32 kAltR = 0xffea;
constexpr quint32 kMetaL = 0xffe7;
constexpr quint32 kSuperL = 0xffeb;
constexpr quint32 kSuperR = 0xffec;
// The eight core modifier bits; masking with them drops the mouse button bits from an event's
// state.
constexpr quint16 kAllModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                  XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                  XCB_MOD_MASK_5;

// xcb replies and key lists are allocated with malloc, and the caller frees them.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

} // namespace

namespace platform {

X11GlobalShortcuts::X11GlobalShortcuts(const QByteArray& display, QObject* parent)
    : GlobalShortcuts(parent) {
    // A null name makes xcb read DISPLAY itself.
    m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    // xcb_connect returns a connection object even when it fails, and that object must still be
    // disconnected.
    if (xcb_connection_has_error(m_connection)) {
        m_failure = tr("no X server to take keys from (%1)")
                        .arg(display.isEmpty() ? tr("DISPLAY is not set") : QString::fromLocal8Bit(display));
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    // The root window of the first screen; grabs on it catch keys whichever window has the focus.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
    readModifierMapping();
    m_notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11GlobalShortcuts::readEvents);
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
    disconnectFromServer();
}

// The notifier goes first, so readEvents cannot run on a freed connection.
void X11GlobalShortcuts::disconnectFromServer() {
    m_notifier.reset();
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    m_symbols = nullptr;
    // The server lets go of every grab of a connection that closes.
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_grabs.clear();
}

void X11GlobalShortcuts::bind(const QList<Binding>& bindings) {
    m_bindings = bindings;
    // The bindings are kept, but without a connection the reason stored by the constructor or
    // readEvents is sent instead.
    if (!m_connection) {
        emit unavailable(m_failure);
        return;
    }
    grabAll();
}

// Outcomes are keyed by id, so when two bindings share an id only the later one's outcome is
// reported.
void X11GlobalShortcuts::grabAll() {
    ungrabAll();
    Outcomes outcomes;
    for (const Binding& binding : std::as_const(m_bindings))
        outcomes.insert(binding.id, grab(binding));
    emit bound(outcomes);
    // The replies read meanwhile may have brought key events along.
    QMetaObject::invokeMethod(this, &X11GlobalShortcuts::readEvents, Qt::QueuedConnection);
}

// Which of the eight modifier bits Alt, Super and Num Lock are on this server.
void X11GlobalShortcuts::readModifierMapping() {
    // The reply lists keycodes_per_modifier keycodes for each of the eight modifiers (Shift, Lock,
    // Control, Mod1 to Mod5), with 0 for an unused slot. bitOf tries the keysyms in the given
    // order and returns the bit of the first modifier holding one of their keycodes; Alt_L found
    // in row 3 gives 1 << 3, Mod1. When nothing is found, Mod1, Mod4 and Mod2 are assumed.
    const XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!reply)
        return;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    const auto bitOf = [&](std::initializer_list<quint32> keysyms) -> std::optional<quint16> {
        for (const quint32 keysym : keysyms) {
            const QList<xcb_keycode_t> wanted = keycodesOf(keysym);
            for (int modifier = 0; modifier < 8; ++modifier) {
                for (int i = 0; i < perModifier; ++i) {
                    const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
                    if (keycode != 0 && wanted.contains(keycode))
                        return quint16(1 << modifier);
                }
            }
        }
        return std::nullopt;
    };
    m_alt = bitOf({kAltL, kAltR, kMetaL}).value_or(XCB_MOD_MASK_1);
    m_super = bitOf({kSuperL, kSuperR}).value_or(XCB_MOD_MASK_4);
    m_numLock = bitOf({kNumLock}).value_or(XCB_MOD_MASK_2);
}

std::optional<quint16> X11GlobalShortcuts::modifierMask(Qt::KeyboardModifiers modifiers) const {
    // Any modifier other than these four, such as the keypad one, makes the keys unusable as a
    // shortcut.
    if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= m_alt;
    // Qt calls the Super (Windows) key Meta on X11.
    if (modifiers & Qt::MetaModifier)
        mask |= m_super;
    return mask;
}

QList<xcb_keycode_t> X11GlobalShortcuts::keycodesOf(quint32 keysym) const {
    QList<xcb_keycode_t> keycodes;
    // The returned list ends at XCB_NO_SYMBOL, or is null; one keysym can sit on several keycodes.
    const XcbReply<xcb_keycode_t> found(xcb_key_symbols_get_keycode(m_symbols, keysym));
    for (const xcb_keycode_t* keycode = found.get(); keycode && *keycode != XCB_NO_SYMBOL; ++keycode)
        keycodes.append(*keycode);
    return keycodes;
}

// Each keycode is grabbed with the binding's modifiers plus four lock states: none, Caps Lock, Num
// Lock and both. Two keycodes for a symbol thus give eight grab requests, all sent before the
// first is checked.
GlobalShortcuts::Outcome X11GlobalShortcuts::grab(const Binding& binding) {
    const std::optional<KeySymbol> symbol = keySymbolFor(binding.keys.key());
    const std::optional<quint16> modifiers = modifierMask(binding.keys.keyboardModifiers());
    if (!symbol || !modifiers)
        return {false, QString(), tr("These keys cannot be a shortcut")};
    const QList<xcb_keycode_t> keycodes = keycodesOf(symbol->keysym);
    if (keycodes.isEmpty())
        return {false, QString(), tr("No key of this keyboard gives %1").arg(symbol->name)};

    // The server compares the whole modifier state, locks included: one grab for each of them.
    QList<Grab> grabs;
    QList<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t keycode : keycodes) {
        for (const quint16 locks :
             {quint16(0), quint16(XCB_MOD_MASK_LOCK), m_numLock, quint16(XCB_MOD_MASK_LOCK | m_numLock)}) {
            const quint16 mask = *modifiers | locks;
            grabs.append({binding.id, keycode, mask});
            cookies.append(xcb_grab_key_checked(m_connection, 1, m_root, mask, keycode, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC));
        }
    }
    QString problem;
    QList<Grab> taken;
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        // XCB_ACCESS means another client already grabbed this combination; only the first error's
        // text is kept.
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookies.at(i)));
        if (!error)
            taken.append(grabs.at(i));
        else if (problem.isEmpty())
            problem = error->error_code == XCB_ACCESS
                          ? tr("Another program holds these keys")
                          : tr("The X server refused these keys (error %1)").arg(error->error_code);
    }
    if (problem.isEmpty()) {
        m_grabs.append(taken);
        return {true, QString(), QString()};
    }
    // Half a shortcut (some lock states only) would work by chance: let go of all of it.
    for (const Grab& grab : std::as_const(taken))
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
    xcb_flush(m_connection);
    return {false, QString(), problem};
}

// Each grab is released with the exact keycode and modifier mask it was taken with.
void X11GlobalShortcuts::ungrabAll() {
    for (const Grab& grab : std::as_const(m_grabs))
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
    m_grabs.clear();
    xcb_flush(m_connection);
}

void X11GlobalShortcuts::readEvents() {
    if (!m_connection)
        return;
    // Each event is freed after handling; the loop stops if the connection is gone by then.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        const XcbReply<xcb_generic_event_t> owned(event);
        handle(*event);
        if (!m_connection)
            return;
    }
    // A connection error appears only after the queue is empty; everything is torn down and the
    // reason is kept for later bind() calls.
    if (xcb_connection_has_error(m_connection)) {
        disconnectFromServer();
        m_failure = tr("the connection to the X server was lost");
        emit unavailable(m_failure);
    }
}

void X11GlobalShortcuts::handle(const xcb_generic_event_t& event) {
    // The high bit marks an event sent by another client and is masked away, so such events are
    // handled like the server's own.
    switch (event.response_type & ~0x80) {
    case XCB_KEY_PRESS:
        onKeyPress(reinterpret_cast<const xcb_key_press_event_t&>(event));
        break;
    case XCB_KEY_RELEASE: {
        const auto& release = reinterpret_cast<const xcb_key_release_event_t&>(event);
        // The release's keycode and time go to m_repeat, which onKeyPress asks before reacting to
        // a press.
        m_repeat.released(release.detail, release.time);
        break;
    }
    case XCB_MAPPING_NOTIFY: {
        // Another keyboard layout: the same keys may sit on other keycodes now.
        auto notify = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
        // Only keyboard and modifier mapping changes affect the grabs.
        if (notify.request == XCB_MAPPING_POINTER)
            break;
        // The keysym table is refreshed first, because readModifierMapping and grabAll both look
        // keycodes up in it.
        xcb_refresh_keyboard_mapping(m_symbols, &notify);
        readModifierMapping();
        grabAll();
        break;
    }
    default:
        break;
    }
}

void X11GlobalShortcuts::onKeyPress(const xcb_key_press_event_t& press) {
    if (m_repeat.isRepeat(press.detail, press.time))
        return;
    // Caps Lock and Num Lock are removed from the state because every grab exists with each lock
    // state. For example, Ctrl+Alt with Num Lock on, where Num Lock is Mod2, is 0x04|0x08|0x10 and
    // becomes 0x0C, which equals the Ctrl+Alt grab's mask with its lock bits removed.
    const quint16 state = press.state & kAllModifiers & ~(XCB_MOD_MASK_LOCK | m_numLock);
    for (const Grab& grab : std::as_const(m_grabs)) {
        if (grab.keycode == press.detail && (grab.modifiers & ~(XCB_MOD_MASK_LOCK | m_numLock)) == state) {
            // The first matching grab wins, and a key press emits at most once.
            emit activated(grab.id);
            return;
        }
    }
}

} // namespace platform
