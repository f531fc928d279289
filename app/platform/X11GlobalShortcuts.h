#pragma once

#include "app/platform/GlobalShortcuts.h"
#include "app/platform/X11KeyRepeat.h"

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace platform {

// Global shortcuts through the X server: each combination is grabbed on the root window, once
// for every state of Caps Lock and Num Lock, on a connection of its own read by a socket
// notifier. A combination another program holds already is refused by the server (BadAccess)
// and reported as such.
class X11GlobalShortcuts : public GlobalShortcuts {
    Q_OBJECT
public:
    // `display` in DISPLAY's form; empty for DISPLAY itself.
    explicit X11GlobalShortcuts(const QByteArray& display, QObject* parent = nullptr);
    ~X11GlobalShortcuts() override;

    void bind(const QList<Binding>& bindings) override;

private:
    struct Grab {
        QString id;
        xcb_keycode_t keycode = 0;
        quint16 modifiers = 0;
    };

    void readModifierMapping();
    std::optional<quint16> modifierMask(Qt::KeyboardModifiers modifiers) const;
    QList<xcb_keycode_t> keycodesOf(quint32 keysym) const;
    Outcome grab(const Binding& binding);
    void grabAll();
    void ungrabAll();
    void readEvents();
    void handle(const xcb_generic_event_t& event);
    void onKeyPress(const xcb_key_press_event_t& press);
    void disconnectFromServer();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_key_symbols_t* m_symbols = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_failure; // why there is no connection
    QList<Binding> m_bindings;
    QList<Grab> m_grabs;
    quint16 m_alt = XCB_MOD_MASK_1;
    quint16 m_super = XCB_MOD_MASK_4;
    quint16 m_numLock = XCB_MOD_MASK_2;
    // A shortcut held down runs once.
    X11KeyRepeat m_repeat;
};

} // namespace platform
