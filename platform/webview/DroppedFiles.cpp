#include "DroppedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brindle
{

namespace
{
    // The first address of the list that names a local file, as a path.
    std::string firstLocalFile (GtkSelectionData* data)
    {
        std::string found;
        gchar** uris = gtk_selection_data_get_uris (data);

        for (auto** uri = uris; uri != nullptr && *uri != nullptr && found.empty(); ++uri)
        {
            if (gchar* local = g_filename_from_uri (*uri, nullptr, nullptr))
            {
                found = local;
                g_free (local);
            }
        }

        g_strfreev (uris);
        return found;
    }

    enum class Read { contents, tooLarge, unreadable };

    // At most one byte more than the page takes, from a plain file only: a fifo or a device
    // would hold the thread, and a file that grows as it is read is still cut off.
    Read readDroppedFile (const std::string& path, juce::MemoryBlock& bytes)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            return Read::unreadable;

        struct stat status {};
        auto result = Read::unreadable;

        if (::fstat (fd, &status) == 0 && S_ISREG (status.st_mode))
        {
            result = Read::contents;
            const auto limit = (size_t) DroppedFiles::largestFileBytes + 1;
            char chunk[65536];

            while (result == Read::contents)
            {
                const auto got = ::read (fd, chunk, sizeof (chunk));

                if (got == 0)
                    break;

                if (got < 0)
                    result = errno == EINTR ? Read::contents : Read::unreadable;
                else if (bytes.getSize() + (size_t) got >= limit)
                    result = Read::tooLarge;
                else
                    bytes.append (chunk, (size_t) got);
            }
        }

        ::close (fd);
        return result;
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
    forgetDrag();
    g_signal_remove_emission_hook (g_signal_lookup ("drag-drop", GTK_TYPE_WIDGET), dropHook);
    g_signal_handlers_disconnect_by_data (view, this);

    if (pendingDelivery != 0)
        g_source_remove (pendingDelivery);
}

void DroppedFiles::onDataReceived (GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer self)
{
    auto& files = *static_cast<DroppedFiles*> (self);

    // A drag from a widget of this process is the page's own: what it names is its own text.
    if (gtk_selection_data_get_target (data) != gdk_atom_intern_static_string ("text/uri-list")
        || gtk_drag_get_source_widget (context) != nullptr)
        return;

    files.forgetDrag();
    files.drag = context;
    g_object_add_weak_pointer (G_OBJECT (context), reinterpret_cast<gpointer*> (&files.drag));
    files.path = firstLocalFile (data);
}

void DroppedFiles::forgetDrag()
{
    if (drag != nullptr)
        g_object_remove_weak_pointer (G_OBJECT (drag), reinterpret_cast<gpointer*> (&drag));

    drag = nullptr;
    path.clear();
}

gboolean DroppedFiles::onDropEmitted (GSignalInvocationHint*, guint count, const GValue* values, gpointer self)
{
    auto& files = *static_cast<DroppedFiles*> (self);

    if (count < 2 || g_value_get_object (&values[0]) != G_OBJECT (files.view))
        return TRUE;

    if (files.drag != nullptr && g_value_get_object (&values[1]) == G_OBJECT (files.drag) && ! files.path.empty()
        && files.pendingDelivery == 0)
    {
        // After the engine's own drop, so that the page sees the drop, then its file.
        files.dropped = files.path;
        files.pendingDelivery = g_idle_add (deliverLater, self);
    }

    files.forgetDrag();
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
    const auto path = std::move (dropped);
    dropped.clear();

    gchar* shown = g_filename_display_basename (path.c_str());
    const auto name = juce::String::fromUTF8 (shown);
    g_free (shown);

    juce::MemoryBlock bytes;

    switch (readDroppedFile (path, bytes))
    {
        case Read::contents:   runInPage (dropScript (name, &bytes, (juce::int64) bytes.getSize())); break;
        case Read::tooLarge:   runInPage (dropScript (name, nullptr, largestFileBytes + 1)); break;
        case Read::unreadable: break;
    }
}

juce::String DroppedFiles::dropScript (const juce::String& name, const juce::MemoryBlock* bytes, juce::int64 size)
{
    // Both go in as Base64, so that no byte of a name or a file can end the script's text.
    const auto nameUtf8 = name.toUTF8();
    const auto nameBase64 = juce::Base64::toBase64 (nameUtf8.getAddress(), std::strlen (nameUtf8.getAddress()));
    const auto contentBase64 = bytes != nullptr ? juce::Base64::toBase64 (bytes->getData(), bytes->getSize()) : juce::String();

    return "(function (name, content, size) {"
           " const decode = (text) => { const s = atob(text); const b = new Uint8Array(s.length);"
           " for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i); return b; };"
           " const file = new File([content === null ? new ArrayBuffer(size) : decode(content)],"
           " new TextDecoder().decode(decode(name)));"
           " const data = new DataTransfer();"
           " data.items.add(file);"
           " window.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));"
           "})('" + nameBase64 + "', " + (bytes != nullptr ? "'" + contentBase64 + "'" : juce::String ("null"))
           + ", " + juce::String (size) + ");";
}

} // namespace brindle
