#include "app/KIVWindowFocus.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The server's time now: the stamp of a property change on a window of our own, waited for at
// most until `deadline`; XCB_CURRENT_TIME when none came.
xcb_timestamp_t serverTime(xcb_connection_t* connection, xcb_window_t root, QDeadlineTimer deadline)
{
    const xcb_window_t probe = xcb_generate_id(connection);
    const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(connection, 0, probe, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, events);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (time == XCB_CURRENT_TIME && !deadline.hasExpired() && !xcb_connection_has_error(connection)) {
        const Reply<xcb_generic_event_t> event(xcb_poll_for_event(connection), &std::free);
        if (!event)
            poll(&readable, 1, int(deadline.remainingTime()));
        else if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            time = reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    }
    xcb_destroy_window(connection, probe);
    return time;
}

bool windowManagerRuns(xcb_connection_t* connection, xcb_window_t root)
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, root, atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
            nullptr),
        &std::free);
    return reply && xcb_get_property_value_length(reply.get()) > 0;
}

bool hasFocus(xcb_connection_t* connection, xcb_window_t window)
{
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
    return reply && reply->focus == window;
}

// True once the request is made through a window manager, or the window has the focus.
bool focus(xcb_window_t window)
{
    bool done = false;
    // A connection of its own: Qt reads every event of its connection on its own.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_timestamp_t time = serverTime(connection, root, QDeadlineTimer(1000));
        if (time != XCB_CURRENT_TIME && windowManagerRuns(connection, root)) {
            // As a pager or a task bar asks (source 2): the person asked for the app just now.
            xcb_client_message_event_t activate{};
            activate.response_type = XCB_CLIENT_MESSAGE;
            activate.format = 32;
            activate.window = window;
            activate.type = atom(connection, "_NET_ACTIVE_WINDOW");
            activate.data.data32[0] = 2;
            activate.data.data32[1] = time;
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&activate));
            done = true;
        } else if (time != XCB_CURRENT_TIME) {
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, time);
            done = hasFocus(connection, window);
        }
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    return done;
}

} // namespace

void kivTakeFocus(QWindow* window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // A window just shown or raised is mapped a moment later, and the server refuses the focus to
    // a window that is not viewable yet: tried again until it takes, or left alone after a while.
    auto* wait = new QTimer(window);
    wait->setInterval(20);
    const QDeadlineTimer deadline(3000);
    QObject::connect(wait, &QTimer::timeout, window, [window, wait, deadline] {
        const bool taken = window->isExposed() && focus(xcb_window_t(window->winId()));
        if (!taken && !deadline.hasExpired())
            return;
        wait->stop();
        wait->deleteLater();
    });
    wait->start();
}
