#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace zaz::test {

// Another client of an X server, for tests: a window of its own that takes the keyboard focus
// (the video call of a real session), keys it grabs for itself, and what it reads about other
// clients' windows.
class X11Client {
public:
    // `display` in DISPLAY's form; empty for DISPLAY.
    explicit X11Client(const QByteArray& display = QByteArray());
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    // Maps a window of its own and gives it the keyboard focus; true once the server did.
    bool showFocusedWindow();
    // Its window has the keyboard focus.
    bool hasFocus();

    // Grabs the keys that give `keysym`, with `modifiers` (X modifier bits) and every state of
    // Caps Lock and Num Lock, as a program taking a global shortcut does; true when the server
    // let it have all of them (no other client holds them).
    bool grabKey(quint32 keysym, quint16 modifiers);
    void ungrabAllKeys();

    // Whether a window is shown (mapped, and its parents too).
    bool isViewable(xcb_window_t window);
    // The first 32-bit value of a window's property; nothing when it has none.
    std::optional<quint32> cardinal(xcb_window_t window, const char* property);

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_key_symbols_t* m_symbols = nullptr;
};

// X modifier bits as the X server of the tests (Xvfb with its default keymap) has them.
constexpr quint16 kX11Shift = XCB_MOD_MASK_SHIFT;
constexpr quint16 kX11Control = XCB_MOD_MASK_CONTROL;
constexpr quint16 kX11Alt = XCB_MOD_MASK_1;
constexpr quint16 kX11Super = XCB_MOD_MASK_4;

} // namespace zaz::test
