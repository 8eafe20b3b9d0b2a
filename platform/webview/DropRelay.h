#pragma once

#include <gtk/gtk.h>

namespace brindle
{

/** The plug's half of the files dropped on the host's window (DropProxy is the host's half).

    The host names the plug as its window's XDND proxy, so a drag source sends its messages to
    the plug, but addressed to the host's window, and expects the answers to come from that
    window: GTK, which keys every message on the window it names, would drop the messages and
    answer as the plug. So the relay stands between the two. Each message of a drag that names
    the host's window (once that window is seen to name this plug as its proxy) goes on to the
    plug as a drag from a window of the relay's own, and the plug's answers to that window go on
    to the source as the host window's. The dropped data itself goes straight from the source
    to the plug (the selection the protocol names), and GTK takes the drop as any other. The
    relay also names the plug as its own proxy, which the protocol asks of a proxy.

    Threading: the GTK thread, for the whole of its life. */
class DropRelay
{
public:
    /** For a realised plug. */
    explicit DropRelay (GtkWidget* plug);
    ~DropRelay();

    DropRelay (const DropRelay&) = delete;
    DropRelay& operator= (const DropRelay&) = delete;

private:
    static GdkFilterReturn filter (GdkXEvent*, GdkEvent*, gpointer self);
    GdkFilterReturn relay (void* xevent);
    void beginDrag (unsigned long hostWindow, unsigned long sourceWindow);
    bool namesThisPlug (unsigned long window) const;
    void copyProperty (unsigned long from, const char* name) const;
    void sendOn (const void* xevent, unsigned long to, unsigned long from) const;

    GdkDisplay* display = nullptr;
    unsigned long plug = 0;
    unsigned long stand = 0;    // the relay's own window: the plug's source, the source's target
    unsigned long host = 0;     // the drag being relayed: the window its source found
    unsigned long source = 0;   //                         and its source
};

} // namespace brindle
