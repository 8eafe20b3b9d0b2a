/*
 * Relays XDND client messages between a drag source and the plug, through a GDK filter that sees
 * the X events of the plug's display before GTK handles them. The constructor names the plug as
 * its own proxy and makes the stand window, which is never mapped. relay() sorts each client
 * message by its atom, and an enter addressed to a host window that names this plug starts a drag:
 * beginDrag records host and source and copies the source's lists onto the stand, and sendOn
 * forwards the message. Later target messages of that drag go to the plug as from the stand, and
 * the plug's answers to the stand go to the source as from the host.
 */
#include "DropRelay.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <cstring>
#include <initializer_list>

namespace brindle
{

namespace
{
    enum class Message { none, toTarget, enter, toSource };

    // Enter is kept apart because only it starts a relayed drag.
    Message kindOf (GdkDisplay* display, Atom type)
    {
        const auto is = [&] (const char* name) { return type == gdk_x11_get_xatom_by_name_for_display (display, name); };

        if (is ("XdndEnter"))
            return Message::enter;

        if (is ("XdndPosition") || is ("XdndLeave") || is ("XdndDrop"))
            return Message::toTarget;

        if (is ("XdndStatus") || is ("XdndFinished"))
            return Message::toSource;

        return Message::none;
    }
}

DropRelay::DropRelay (GtkWidget* plugWidget)
{
    auto* window = gtk_widget_get_window (plugWidget);

    if (window == nullptr || ! GDK_IS_X11_WINDOW (window))
        return;

    // Referenced for the relay's life; a null display tells the destructor the constructor stopped
    // early.
    display = GDK_DISPLAY (g_object_ref (gdk_window_get_display (window)));
    plug = gdk_x11_window_get_xid (window);
    gdk_property_change (window, gdk_atom_intern_static_string ("XdndProxy"), gdk_atom_intern_static_string ("WINDOW"),
                         32, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*> (&plug), 1);

    // Never shown. GDK knows it only as a drag's foreign source window, whose answers it leaves
    // to others: what comes to it comes to the relay.
    auto* xdisplay = GDK_DISPLAY_XDISPLAY (display);
    stand = XCreateWindow (xdisplay, DefaultRootWindow (xdisplay), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                           CopyFromParent, 0, nullptr);
    // A null window adds the filter for every window, so messages addressed to the host's window
    // and to the stand reach it.
    gdk_window_add_filter (nullptr, filter, this);
}

DropRelay::~DropRelay()
{
    if (display == nullptr)
        return;

    gdk_window_remove_filter (nullptr, filter, this);
    XDestroyWindow (GDK_DISPLAY_XDISPLAY (display), stand);
    g_object_unref (display);
}

GdkFilterReturn DropRelay::filter (GdkXEvent* xevent, GdkEvent*, gpointer self)
{
    return static_cast<DropRelay*> (self)->relay (xevent);
}

GdkFilterReturn DropRelay::relay (void* event)
{
    const auto& message = static_cast<XEvent*> (event)->xclient;

    if (message.type != ClientMessage || message.display != GDK_DISPLAY_XDISPLAY (display))
        return GDK_FILTER_CONTINUE;

    const auto kind = kindOf (display, message.message_type);
    const auto addressedTo = message.window;
    // In every XDND message the first data long names the sender: the source in target messages,
    // the target in answers.
    const auto from = (unsigned long) message.data.l[0];

    switch (kind)
    {
        case Message::enter:
            // An enter addressed to the plug itself is left to GTK; one to another window is
            // relayed only when that window's proxy is this plug.
            if (addressedTo == plug || ! namesThisPlug (addressedTo))
                return GDK_FILTER_CONTINUE;

            beginDrag (addressedTo, from);
            // Removed after forwarding, so GTK handles the drag once, as one from the stand, and
            // never under the host window's name.
            sendOn (event, plug, stand);
            return GDK_FILTER_REMOVE;

        case Message::toTarget:
            // Only messages of the drag recorded by the last enter, with the same host window and
            // source, are relayed.
            if (host == 0 || addressedTo != host || from != source)
                return GDK_FILTER_CONTINUE;

            sendOn (event, plug, stand);
            return GDK_FILTER_REMOVE;

        case Message::toSource:
            // Relayed with the host as sender, so the source hears the answer from the window it
            // targeted.
            if (addressedTo != stand || source == 0)
                return GDK_FILTER_CONTINUE;

            sendOn (event, source, host);
            return GDK_FILTER_REMOVE;

        case Message::none:
            break;
    }

    return GDK_FILTER_CONTINUE;
}

void DropRelay::beginDrag (unsigned long hostWindow, unsigned long sourceWindow)
{
    host = hostWindow;
    source = sourceWindow;

    // What the plug reads off its source: the offered types (beyond the first three) and actions.
    for (const char* name : { "XdndTypeList", "XdndActionList", "XdndActionDescription" })
        copyProperty (sourceWindow, name);
}

bool DropRelay::namesThisPlug (unsigned long window) const
{
    auto* xdisplay = GDK_DISPLAY_XDISPLAY (display);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool names = false;

    gdk_x11_display_error_trap_push (display);

    // An X error, such as a window that is gone, is trapped and leaves names false.
    if (XGetWindowProperty (xdisplay, window, gdk_x11_get_xatom_by_name_for_display (display, "XdndProxy"), 0, 1,
                            False, XA_WINDOW, &type, &format, &items, &after, &data) == Success
        && data != nullptr)
    {
        // Format 32 comes as longs; anything else may be a byte or two long.
        names = type == XA_WINDOW && format == 32 && items == 1 && *reinterpret_cast<unsigned long*> (data) == plug;
    }

    if (data != nullptr)
        XFree (data);

    gdk_x11_display_error_trap_pop_ignored (display);
    return names;
}

void DropRelay::copyProperty (unsigned long from, const char* name) const
{
    auto* xdisplay = GDK_DISPLAY_XDISPLAY (display);
    const auto property = gdk_x11_get_xatom_by_name_for_display (display, name);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;

    gdk_x11_display_error_trap_push (display);

    // Copies up to 4096 longs of any type and format; a property the source lacks is deleted from
    // the stand, so no list of an earlier drag carries over.
    if (XGetWindowProperty (xdisplay, from, property, 0, 4096, False, AnyPropertyType,
                            &type, &format, &items, &after, &data) == Success
        && type != None)
    {
        XChangeProperty (xdisplay, stand, property, type, format, PropModeReplace, data, (int) items);
    }
    else
    {
        XDeleteProperty (xdisplay, stand, property);
    }

    if (data != nullptr)
        XFree (data);

    gdk_x11_display_error_trap_pop_ignored (display);
}

void DropRelay::sendOn (const void* event, unsigned long to, unsigned long from) const
{
    XEvent copy;
    // Only the window and the sender long change; position, time and the other data go on as sent.
    std::memcpy (&copy, event, sizeof (XEvent));
    copy.xclient.window = to;
    copy.xclient.data.l[0] = (long) from;

    gdk_x11_display_error_trap_push (display);
    // With an empty event mask the event goes to the client that created `to`; an error for a
    // window already gone is trapped and dropped.
    XSendEvent (GDK_DISPLAY_XDISPLAY (display), to, False, NoEventMask, &copy);
    gdk_x11_display_error_trap_pop_ignored (display);
}

} // namespace brindle
