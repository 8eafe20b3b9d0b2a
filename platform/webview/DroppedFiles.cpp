#include "DroppedFiles.h"

#include <sys/stat.h>

#include <cstring>

namespace brindle
{

namespace
{
    // The first address of the list that names a local file, as a path.
    juce::String firstLocalFile (GtkSelectionData* data)
    {
        juce::String found;
        gchar** uris = gtk_selection_data_get_uris (data);

        for (auto** uri = uris; uri != nullptr && *uri != nullptr && found.isEmpty(); ++uri)
        {
            if (gchar* local = g_filename_from_uri (*uri, nullptr, nullptr))
            {
                found = juce::String::fromUTF8 (local);
                g_free (local);
            }
        }

        g_strfreev (uris);
        return found;
    }
}

DroppedFiles::DroppedFiles (WebKitWebView* viewToWatch, std::function<void (const juce::String&)> run)
    : view (viewToWatch), runInPage (std::move (run))
{
    g_signal_connect (view, "drag-data-received", G_CALLBACK (onDataReceived), this);

    // The engine's own drop handler ends the signal's emission, so the drop is seen by a hook,
    // which runs before every handler of every widget's drop: only this view's are taken.
    dropHook = g_signal_add_emission_hook (g_signal_lookup ("drag-drop", GTK_TYPE_WIDGET), 0, onDropEmitted, this, nullptr);
}

DroppedFiles::~DroppedFiles()
{
    g_signal_remove_emission_hook (g_signal_lookup ("drag-drop", GTK_TYPE_WIDGET), dropHook);
    g_signal_handlers_disconnect_by_data (view, this);

    if (pendingDelivery != 0)
        g_source_remove (pendingDelivery);
}

void DroppedFiles::onDataReceived (GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer self)
{
    auto& files = *static_cast<DroppedFiles*> (self);

    if (gtk_selection_data_get_target (data) != gdk_atom_intern_static_string ("text/uri-list"))
        return;

    files.drag = context;
    files.path = firstLocalFile (data);
}

gboolean DroppedFiles::onDropEmitted (GSignalInvocationHint*, guint count, const GValue* values, gpointer self)
{
    auto& files = *static_cast<DroppedFiles*> (self);

    if (count < 2 || g_value_get_object (&values[0]) != G_OBJECT (files.view))
        return TRUE;

    if (g_value_get_object (&values[1]) == G_OBJECT (files.drag) && files.path.isNotEmpty() && files.pendingDelivery == 0)
    {
        // After the engine's own drop, so that the page sees the drop, then its file.
        files.dropped = files.path;
        files.pendingDelivery = g_idle_add (deliverLater, self);
    }

    files.drag = nullptr;
    files.path = {};
    return TRUE;   // the hook stays
}

gboolean DroppedFiles::deliverLater (gpointer self)
{
    auto& files = *static_cast<DroppedFiles*> (self);
    files.pendingDelivery = 0;
    files.deliver();
    return G_SOURCE_REMOVE;
}

void DroppedFiles::deliver()
{
    const juce::File file (dropped);
    dropped = {};
    struct stat status {};

    // A plain file only: a fifo or a device would hold the thread, a folder has no text.
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode))
        return;

    if ((juce::int64) status.st_size > largestFileBytes)
    {
        runInPage (dropScript (file.getFileName(), nullptr, largestFileBytes + 1));
        return;
    }

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > largestFileBytes)
        return;

    runInPage (dropScript (file.getFileName(), &bytes, (juce::int64) bytes.getSize()));
}

juce::String DroppedFiles::dropScript (const juce::String& name, const juce::MemoryBlock* bytes, juce::int64 size)
{
    // Both go in as Base64, so that no byte of a name or a file can end the script's text.
    const auto nameUtf8 = name.toUTF8();
    const auto nameBase64 = juce::Base64::toBase64 (nameUtf8.getAddress(), std::strlen (nameUtf8.getAddress()));
    const auto contentBase64 = bytes != nullptr ? juce::Base64::toBase64 (bytes->getData(), bytes->getSize()) : juce::String();

    return "(function (name, content, size) {"
           " const decode = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));"
           " const file = new File([content === null ? new ArrayBuffer(size) : decode(content)],"
           " new TextDecoder().decode(decode(name)));"
           " const data = new DataTransfer();"
           " data.items.add(file);"
           " window.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));"
           "})('" + nameBase64 + "', " + (bytes != nullptr ? "'" + contentBase64 + "'" : juce::String ("null"))
           + ", " + juce::String (size) + ");";
}

} // namespace brindle
