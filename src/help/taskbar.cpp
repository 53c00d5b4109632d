/*
 * Adds the skip-taskbar state to a window's X11 state list, talking to the server through Qt's own
 * xcb connection. Both atoms are looked up first, then the list is read so that the state is
 * appended only when absent. Without xcb at build time, or on another platform at run time, the
 * call does nothing.
 */
#include "taskbar.h"

#include <QGuiApplication>
#include <QWindow>

#if defined(ZENTORRA_HAS_XCB) && QT_CONFIG(xcb)
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    // The 0 means the atom is created if the server does not know it yet.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    // A failed request gives no reply and becomes XCB_ATOM_NONE, which the caller tests.
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Whether the window's state list already holds `wanted`.
bool stateHolds(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state,
                xcb_atom_t wanted) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    bool holds = false;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes make 3 atoms.
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count && !holds; ++i)
            holds = atoms[i] == wanted;
    }
    std::free(reply);
    return holds;
}

} // namespace

void keepOutOfTaskbar(QWindow* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t* connection = x11->connection();
    if (!connection)
        return;
    // winId() creates the native window if there is none yet, so there is an id to set the
    // property on.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atomNamed(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = atomNamed(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE || stateHolds(connection, id, state, skip))
        return;
    // Qt merges its own states into the list when it maps the window.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &skip);
    // xcb buffers requests; this sends the change now.
    xcb_flush(connection);
}

#else

void keepOutOfTaskbar(QWindow*) {}

#endif
