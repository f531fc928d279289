#pragma once

#include <QHash>
#include <xcb/xcb.h>

namespace platform {

// Tells a key held down from a key pressed again: the X server's auto-repeat sends a release and
// a press of the same moment for every repeat, so a press at the time of the key's last release
// is no new press.
class X11KeyRepeat {
public:
    void released(xcb_keycode_t keycode, xcb_timestamp_t time) { m_releasedAt.insert(keycode, time); }
    bool isRepeat(xcb_keycode_t keycode, xcb_timestamp_t time) const {
        const auto release = m_releasedAt.constFind(keycode);
        return release != m_releasedAt.constEnd() && *release == time;
    }

private:
    QHash<xcb_keycode_t, xcb_timestamp_t> m_releasedAt;
};

} // namespace platform
