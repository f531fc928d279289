/*
 * Marks a Qt window sticky and always on top for an X11 window manager, using the EWMH
 * _NET_WM_STATE and _NET_WM_DESKTOP hints. A window that is already mapped gets client messages
 * sent to the root window. A window that is not yet mapped gets the hints written as its own
 * properties. The connection is flushed either way, so the requests leave at once.
 */
#include "app/platform/X11StateHints.h"

#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// EWMH values: 0xFFFFFFFF as a desktop index means every desktop, 1 as the first _NET_WM_STATE
// datum means "add", and 1 as the source indication means a normal application.
constexpr quint32 kAllDesktops = 0xFFFFFFFF;
constexpr quint32 kStateAdd = 1;
constexpr quint32 kSourceApplication = 1;

// Lets std::unique_ptr free xcb replies, which xcb allocates with malloc.
struct FreeDeleter {
    void operator()(void* reply) const { std::free(reply); }
};

// Blocks on the server's reply. A failed intern gives XCB_ATOM_NONE rather than an error, and the
// caller passes that atom on unchecked.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, quint16(strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A change of a mapped window's hints goes to the window manager as a request.
void sendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                         xcb_atom_t type, std::initializer_list<quint32> data) {
    // Zero-initialised so every unused data32 slot goes out as 0.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    // EWMH requires these two masks on the root window for the window manager to receive the
    // request.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

namespace platform {

void askX11WindowManager(QWindow& window, xcb_connection_t* connection) {
    const auto id = xcb_window_t(window.winId()); // creates the native window if needed
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t above = atom(connection, "_NET_WM_STATE_ABOVE");
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");

    if (window.isVisible()) {
        // The first screen's root window is the one the messages go to.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // Order of data for _NET_WM_STATE: action, first state, second state, source, unused.
        sendToWindowManager(connection, root, id, state, {kStateAdd, sticky, above, kSourceApplication, 0});
        // Order of data for _NET_WM_DESKTOP: desktop index, source, then three unused slots.
        sendToWindowManager(connection, root, id, desktop, {kAllDesktops, kSourceApplication, 0, 0, 0});
    } else {
        // Before mapping, the hints are the window's own properties; the window manager reads them
        // when it maps the window, and Qt adds its own states to the ones already there.
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
        const std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(
            xcb_get_property_reply(connection, cookie, nullptr));
        std::vector<xcb_atom_t> states;
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            // The value length is in bytes, so 12 bytes become 3 atoms. A missing property or one
            // of another type leaves the list empty.
            states.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
        }
        // Each wanted state is added only if absent, so a repeated call does not duplicate atoms.
        for (const xcb_atom_t wanted : {sticky, above}) {
            if (std::find(states.begin(), states.end(), wanted) == states.end())
                states.push_back(wanted);
        }
        // Replace mode writes the merged list back whole.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            quint32(states.size()), states.data());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                            &kAllDesktops);
    }
    // Without the flush the requests could sit in xcb's output buffer.
    xcb_flush(connection);
}

} // namespace platform
