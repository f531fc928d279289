/*
 * Wraps one XCB connection for tests. It can map and focus a small titled window, grab keys on the
 * root window, and read window state and 32-bit CARDINAL properties. Replies allocated by XCB are
 * held in Reply, which frees them with std::free when they go out of scope. All calls except
 * isViewable() and cardinal() return false or do nothing when the connection failed at
 * construction.
 */
#include "tests/support/X11Client.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zaz::test {

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Every grab is repeated with and without Mod2, which is used here as Num Lock.
constexpr quint16 kNumLock = XCB_MOD_MASK_2;

} // namespace

X11Client::X11Client(const QByteArray& display) {
    // An empty display name lets xcb use the DISPLAY variable. xcb_connect returns a connection
    // object even when it fails, so a failed one is disconnected before the pointer is dropped.
    m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    // Only the first screen's root window is used.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
}

X11Client::~X11Client() {
    if (!m_connection)
        return;
    xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_connection);
}

bool X11Client::showFocusedWindow() {
    if (!m_connection)
        return false;
    // The window is created and mapped only on the first call; later calls only set the focus
    // again.
    if (m_window == XCB_WINDOW_NONE) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 600, 700, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const char title[] = "the call";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                            8, std::strlen(title), title);
        xcb_map_window(m_connection, m_window);
    }
    // Without a window manager a mapped window is viewable at once; the focus follows in order.
    const xcb_void_cookie_t focus =
        xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
    // xcb_request_check flushes the request and waits for it to be processed, so hasFocus() then
    // reads the server's updated focus.
    const Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, focus));
    return !error && hasFocus();
}

bool X11Client::hasFocus() {
    if (!m_connection)
        return false;
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return reply && m_window != XCB_WINDOW_NONE && reply->focus == m_window;
}

bool X11Client::grabKey(quint32 keysym, quint16 modifiers) {
    if (!m_connection)
        return false;
    // The returned keycode list ends with XCB_NO_SYMBOL, and only its first keycode is grabbed.
    const Reply<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(m_symbols, keysym));
    if (!keycodes || *keycodes == XCB_NO_SYMBOL)
        return false;
    bool all = true;
    // The same grab is made four times, so the key still fires with Caps Lock, Num Lock, both or
    // neither. The result is true only when every one of the four grabs succeeded.
    for (const quint16 locks :
         {quint16(0), quint16(XCB_MOD_MASK_LOCK), kNumLock, quint16(XCB_MOD_MASK_LOCK | kNumLock)}) {
        const xcb_void_cookie_t grab = xcb_grab_key_checked(
            m_connection, 1, m_root, modifiers | locks, *keycodes, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        const Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, grab));
        all = all && !error;
    }
    return all;
}

void X11Client::ungrabAllKeys() {
    if (!m_connection)
        return;
    xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
    // An ungrab request gets no reply, so a GetInputFocus round trip makes sure the server has
    // handled the ungrab before this returns. The reply itself is discarded.
    const Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool X11Client::isViewable(xcb_window_t window) {
    const Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<quint32> X11Client::cardinal(xcb_window_t window, const char* property) {
    const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 1, quint16(std::strlen(property)), property), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return std::nullopt;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    // The request asks for one 32-bit unit, so only the first value of the property is returned,
    // and only when the property is CARDINAL in format 32.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
}

} // namespace zaz::test
