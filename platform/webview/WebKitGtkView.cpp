/*
 * Builds one web view and its page bridge, puts it in a GtkPlug, and reports what happens to it
 * through the reports object it owns. `open` must come before any other call and `close` before
 * destruction, which the destructor asserts. `load` records the navigation number and whether the
 * host asked for the blank page; the load, policy and termination handlers read those. The
 * committed address is set on each commit and cleared when the web process ends. It decides
 * whether scripts run in the page and whether the page's messages are passed on.
 */
#include "WebKitGtkView.h"

#include "DropRelay.h"
#include "DroppedFiles.h"
#include "PageBridgeScript.h"
#include "PageMessage.h"
#include "ResourceProviderRoot.h"
#include "WebKitGtkContext.h"
#include "WebKitGtkSchemeRequest.h"
#include "WebViewAutomation.h"

#include <gtk/gtkx.h>

#include <cstring>
#include <iostream>
#include <memory>

namespace brindle
{

namespace
{
    // Compared exactly against addresses, both when loading and when deciding navigations.
    const juce::String blankPage ("about:blank");

    // Only for the log line; a reason outside the three cases falls through to the generic text.
    const char* terminationText (WebKitWebProcessTerminationReason reason)
    {
        switch (reason)
        {
            case WEBKIT_WEB_PROCESS_CRASHED:                return "it crashed";
            case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:  return "it went over the engine's memory limit";
            case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:      return "ended by the program";
        }

        return "no reason given";
    }
}

// Nothing from GTK is touched here, so the view can be made off the GTK thread.
WebKitGtkView::WebKitGtkView (std::unique_ptr<WebKitGtkViewReports> reportsToUse)
    : reports (std::move (reportsToUse))
{
}

WebKitGtkView::~WebKitGtkView()
{
    jassert (plug == nullptr);   // closed on the GTK thread first
}

void WebKitGtkView::open()
{
    contentManager = webkit_user_content_manager_new();
    // The detailed signal name means only messages for this one handler reach `onScriptMessage`.
    const auto messageSignal = juce::String ("script-message-received::") + pageBridgeHandlerName;
    g_signal_connect (contentManager, messageSignal.toRawUTF8(), G_CALLBACK (onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler (contentManager, pageBridgeHandlerName);

    // The trailing "*" makes the pattern match every address that starts with the root. The bridge
    // script is then injected into top frames under the root, at document start, and into no other
    // page.
    const auto underRoot = getResourceProviderRoot() + "*";
    const gchar* const allowList[] = { underRoot.toRawUTF8(), nullptr };
    auto* bridge = webkit_user_script_new (getPageBridgeScript(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
    webkit_user_content_manager_add_script (contentManager, bridge);
    webkit_user_script_unref (bridge);

    // The sink takes the floating reference, so this object owns the view apart from the plug;
    // `close` drops that reference after the plug is destroyed.
    webView = WEBKIT_WEB_VIEW (g_object_ref_sink (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                                                "web-context", WebKitGtkContext::get(),
                                                                "user-content-manager", contentManager,
                                                                "is-controlled-by-automation", WebViewAutomation::isEnabled() ? TRUE : FALSE,
                                                                nullptr)));
    g_signal_connect (webView, "load-changed", G_CALLBACK (onLoadChanged), this);
    g_signal_connect (webView, "load-failed", G_CALLBACK (onLoadFailed), this);
    g_signal_connect (webView, "decide-policy", G_CALLBACK (onDecidePolicy), this);
    g_signal_connect (webView, "web-process-terminated", G_CALLBACK (onWebProcessTerminated), this);

    // Realised, not shown: a plug shown before the host has taken it in would flash up as a
    // window of its own.
    plug = gtk_plug_new (0);
    g_signal_connect (plug, "delete-event", G_CALLBACK (onPlugDelete), this);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (webView));
    gtk_widget_show (GTK_WIDGET (webView));
    gtk_widget_realize (plug);
    drops = std::make_unique<DropRelay> (plug);
    // Scripts for dropped files go through `runScriptInPage`, so they run only while a page from
    // under the root is committed.
    droppedFiles = std::make_unique<DroppedFiles> (webView, [this] (const juce::String& script) { runScriptInPage (script); });

    WebKitGtkContext::add (*this);

    // The plug's X window is what the host embeds; it is reported only once everything above is
    // built.
    const auto plugWindow = (unsigned long) gtk_plug_get_id (GTK_PLUG (plug));
    reports->viewOpened (plugWindow);
}

void WebKitGtkView::showPlug()
{
    // Does nothing before `open` or after `close`.
    if (plug != nullptr)
        gtk_widget_show (plug);
}

void WebKitGtkView::load (const juce::String& uri, int navigation)
{
    if (webView == nullptr)
        return;

    // Both fields are set before the load starts so its reports and policy decisions see them. For
    // example, load("about:blank", 7) lets blank navigations pass; a later load of a root page as
    // 8 refuses them again.
    serial = navigation;
    hostWantsBlank = uri == blankPage;
    webkit_web_view_load_uri (webView, uri.toRawUTF8());
}

void WebKitGtkView::runScriptInPage (const juce::String& script)
{
    if (isUnderResourceProviderRoot (committedUri))
        runScriptInAnyPage (script);
}

void WebKitGtkView::runScriptInAnyPage (const juce::String& script)
{
    // A length of -1 means the script is nul-terminated; no callback is given, so the result and
    // any error are ignored.
    if (webView != nullptr)
        webkit_web_view_evaluate_javascript (webView, script.toRawUTF8(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebKitGtkView::saveSnapshot (const juce::File& png, std::function<void (bool)> done)
{
    struct Pending
    {
        juce::File png;
        std::function<void (bool)> done;
    };

    const auto finish = [] (GObject* source, GAsyncResult* result, gpointer data)
    {
        // The callback owns the pending request from here on, and every path through it calls
        // `done` exactly once.
        std::unique_ptr<Pending> pending (static_cast<Pending*> (data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish (WEBKIT_WEB_VIEW (source), result, &error);
        bool written = false;

        if (surface != nullptr)
        {
            const auto status = cairo_surface_write_to_png (surface, pending->png.getFullPathName().toRawUTF8());
            written = status == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy (surface);

            if (! written)
                std::cerr << "web view: the picture was not written: " << cairo_status_to_string (status) << std::endl;
        }
        else
        {
            // The view's size and mapped state are logged because a snapshot of an unmapped or
            // zero-sized view is a likely reason for no picture.
            auto* view = GTK_WIDGET (source);
            std::cerr << "web view: no picture of the page: " << (error != nullptr ? error->message : "no reason given")
                      << " (the view is " << gtk_widget_get_allocated_width (view) << " x " << gtk_widget_get_allocated_height (view)
                      << (gtk_widget_get_mapped (view) ? ")" : ", not mapped)") << std::endl;
        }

        g_clear_error (&error);
        pending->done (written);
    };

    if (webView == nullptr)
    {
        done (false);
        return;
    }

    // Only the visible region is captured, with no cancellable.
    webkit_web_view_get_snapshot (webView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                  finish, new Pending { png, std::move (done) });
}

void WebKitGtkView::close()
{
    // A second call, or a call before `open`, does nothing.
    if (plug == nullptr)
        return;

    WebKitGtkContext::remove (*this);

    // Handlers are disconnected before anything is destroyed, so no report can follow `close`.
    g_signal_handlers_disconnect_by_data (webView, this);
    g_signal_handlers_disconnect_by_data (contentManager, this);
    g_signal_handlers_disconnect_by_data (plug, this);
    webkit_user_content_manager_unregister_script_message_handler (contentManager, pageBridgeHandlerName);

    // The dropped-files object holds the web view pointer, so it goes before the view's reference
    // is released.
    droppedFiles.reset();
    drops.reset();
    gtk_widget_destroy (plug);   // and the web view in it
    plug = nullptr;
    g_clear_object (&webView);
    g_clear_object (&contentManager);
}

void WebKitGtkView::requestResource (WebKitURISchemeRequest* request)
{
    const auto uri = juce::String::fromUTF8 (webkit_uri_scheme_request_get_uri (request));

    if (! isUnderResourceProviderRoot (uri))
    {
        // Any address outside the root gets an error rather than reaching the reports.
        WebKitGtkSchemeRequest::finishWithError (request);
        return;
    }

    // The request's own path would lose the query, which the provider is given.
    const auto path = getResourceRequestPath (uri);
    reports->resourceRequested (path, std::make_shared<WebKitGtkSchemeRequest> (request));
}

bool WebKitGtkView::allowsNavigation (const juce::String& uri) const
{
    // The blank page is let through while the host's last navigation was to it, not just for
    // one decision: after quick hides and shows, a decision for an earlier blank load that was
    // cut short may come first, and the last one must still pass.
    if (uri == blankPage)
        return hostWantsBlank;

    return isUnderResourceProviderRoot (uri);
}

void WebKitGtkView::onLoadChanged (WebKitWebView* webView, WebKitLoadEvent event, gpointer self)
{
    auto& view = *static_cast<WebKitGtkView*> (self);
    // Every report carries the number from the most recent `load` call, read at the moment the
    // event arrives.
    const auto navigation = view.serial;

    if (event == WEBKIT_LOAD_STARTED)
    {
        view.reports->loadStarted (navigation);
    }
    else if (event == WEBKIT_LOAD_COMMITTED)
    {
        // The address is taken from the view, not from the request, so it is the address actually
        // committed.
        view.committedUri = juce::String::fromUTF8 (webkit_web_view_get_uri (webView));
        view.reports->loadCommitted (navigation, view.committedUri);
    }
}

gboolean WebKitGtkView::onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self)
{
    auto& view = *static_cast<WebKitGtkView*> (self);

    // A load cut short by the next one belongs to a navigation that is over.
    if (! g_error_matches (error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    {
        const auto navigation = view.serial;
        view.reports->loadFailed (navigation);
    }

    return TRUE;   // no error page: the page that was there stays
}

gboolean WebKitGtkView::onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto& view = *static_cast<WebKitGtkView*> (self);

    // A response the view cannot display would otherwise start a download, so it is ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        // What the view cannot show would be downloaded: nothing here is for saving.
        if (webkit_response_policy_decision_is_mime_type_supported (WEBKIT_RESPONSE_POLICY_DECISION (decision)))
            webkit_policy_decision_use (decision);
        else
            webkit_policy_decision_ignore (decision);

        return TRUE;
    }

    // Navigation and new-window decisions both carry a navigation action, so a single address
    // check covers both.
    auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const auto uri = juce::String::fromUTF8 (webkit_uri_request_get_uri (webkit_navigation_action_get_request (action)));

    if (view.allowsNavigation (uri))
        webkit_policy_decision_use (decision);
    else
        webkit_policy_decision_ignore (decision);

    // TRUE marks the decision as handled, so the engine's default policy is not applied.
    return TRUE;
}

void WebKitGtkView::onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    auto& view = *static_cast<WebKitGtkView*> (self);
    std::cerr << "web view: the page's process ended (" << terminationText (reason) << ")" << std::endl;
    // Clearing the address stops scripts and page messages until a new page commits.
    view.committedUri = {};

    const auto navigation = view.serial;
    view.reports->webProcessTerminated (navigation);
}

void WebKitGtkView::onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    auto& view = *static_cast<WebKitGtkView*> (self);

    // Messages from any page not under the root are dropped, even though the handler itself
    // accepts them from anywhere.
    if (! isUnderResourceProviderRoot (view.committedUri))
        return;

    auto* value = webkit_javascript_result_get_js_value (result);

    if (! jsc_value_is_string (value))
        return;

    // The copy is freed below; `strlen` stops at the first nul, so the length counts only the text
    // before it.
    auto* text = jsc_value_to_string (value);
    const auto length = std::strlen (text);

    // A message longer than the limit is dropped whole rather than cut short.
    if (length <= maxPageMessageBytes)
    {
        view.reports->pageMessage (juce::String::fromUTF8 (text, (int) length));
    }

    g_free (text);
}

// TRUE stops GTK's default handler from destroying the plug.
gboolean WebKitGtkView::onPlugDelete (GtkWidget*, GdkEvent*, gpointer)
{
    // GTK deletes a plug that is taken out of its embedder; this one is closed by its back end.
    return TRUE;
}

} // namespace brindle
