#pragma once

#include <juce_core/juce_core.h>

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace brindle
{

/** Hands the page the file a person drops on the view. The engine takes the drop (the page
    hears its drag events and its drop), but it gives the page no dropped file: this engine's
    pages see a dropped file as a list of addresses they may not read. So the view's own drop
    is watched: the first local file of the drag's address list is remembered as the engine
    reads the list, and once that drag is dropped on the view the file is read here and given
    to the page as the file of a drop event, which the page loads as it would any dropped file.
    Only a file a person dropped is ever read: the page cannot ask for one.

    A file larger than the page takes (16 MiB) is given as a file of that size plus one, which
    the page refuses as it refuses any such file, without this reading it; a file that cannot
    be read (gone, not a plain file, not readable) gives the page nothing. A drag that starts
    in this process (the page's own) is no person's file, and is never read.

    Threading: the GTK thread, for the whole of its life. */
class DroppedFiles
{
public:
    /** `runInPage` runs a script in the view's page (only while it is the console's). */
    DroppedFiles (WebKitWebView* view, std::function<void (const juce::String&)> runInPage);
    ~DroppedFiles();

    DroppedFiles (const DroppedFiles&) = delete;
    DroppedFiles& operator= (const DroppedFiles&) = delete;

    /** What the page runs for a dropped file: `bytes` are its contents, or null for a file
        too large to read, which is given as `size` bytes. */
    static juce::String dropScript (const juce::String& name, const juce::MemoryBlock* bytes, juce::int64 size);

    static constexpr juce::int64 largestFileBytes = (juce::int64) 16 * 1024 * 1024;

private:
    static void onDataReceived (GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer self);
    static gboolean onDropEmitted (GSignalInvocationHint*, guint count, const GValue* values, gpointer self);
    static gboolean deliverLater (gpointer self);
    void deliver();

    WebKitWebView* view;
    std::function<void (const juce::String&)> runInPage;
    gulong dropHook = 0;
    guint pendingDelivery = 0;

    void forgetDrag();

    GdkDragContext* drag = nullptr;   // weakly held: null once the drag is over
    std::string path;                 // its first local file, as the file system names it
    std::string dropped;              // the file of the drag that was dropped
};

} // namespace brindle
