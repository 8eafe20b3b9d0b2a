#!/usr/bin/python3
"""A file manager's window, reduced to one file that can be dragged out of it, on a display of
the tests: drag-file.py FILE X Y shows a small window at X, Y whose label is a drag source of
FILE (its address in a text/uri-list, as file managers offer it). Once the window is on the
screen it prints "ready X Y WIDTH HEIGHT" (where the label is, on the screen); then, for the
test's log, "data asked" whenever a drop target asks for the file, and "drag ended" or
"drag failed REASON" at the drag's end. Debian's own Python: it takes GTK from python3-gi."""
import sys

sys.dont_write_bytecode = True  # nothing written next to the sources
import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
uri = GLib.filename_to_uri(path, None)

window = Gtk.Window(title="drag-file")
window.set_decorated(False)
window.move(x, y)
box = Gtk.EventBox()
label = Gtk.Label(label="  " + GLib.path_get_basename(path) + "  ")
box.add(label)
window.add(box)
window.set_default_size(220, 48)

box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()


def say(text):
    print(text, flush=True)


def data_asked(widget, context, data, info, time):
    data.set_uris([uri])
    say("data asked")


def mapped(widget, event):
    # Without a window manager the window stands where it was asked to: tell where.
    origin = box.get_window().get_origin()
    allocation = box.get_allocation()
    say("ready %d %d %d %d" % (origin.x, origin.y, allocation.width, allocation.height))
    return False


box.connect("drag-data-get", data_asked)
box.connect("drag-end", lambda *args: say("drag ended"))
box.connect("drag-failed", lambda widget, context, result: say("drag failed %s" % result.value_nick) or False)
window.connect("map-event", mapped)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
