/*
 * Puts one ad page into a WebKit view on the overlay and turns what happens to it into report and
 * fail calls on the base class. A page's own words arrive as "qmad" script messages, while load
 * errors, HTTP error answers and a lost web process all become failures. The overlay is watched
 * weakly and the view held strongly, so either may go first.
 */
#include "platform/desktop/house_ad_view.h"

#include <memory>

namespace qm {

HouseAdScreens HouseAdView::in(GtkOverlay* overlay) {
    // A std::function must be copyable and GWeak is not, so the copies of the factory share one
    // holder.
    auto weak = std::make_shared<GWeak<GtkOverlay>>(overlay);
    return [weak](Kind kind, Events events) -> std::unique_ptr<HouseAdScreen> {
        auto overlay = weak->get();
        if (!overlay) return nullptr;
        return std::make_unique<HouseAdView>(overlay.get(), kind, std::move(events));
    };
}

HouseAdView::HouseAdView(GtkOverlay* overlay, Kind kind, Events events)
    : HouseAdScreen(std::move(events)), overlay_(overlay) {
    auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // Connected before the handler is registered, so that no message can come in unheard.
    g_signal_connect(content.get(), "script-message-received::qmad", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(content.get(), "qmad", nullptr);
    // The sink turns the new widget's floating reference into one owned by view_, so the view
    // outlives its removal from the overlay until this object lets it go.
    view_ = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr))));
    GtkWidget* widget = GTK_WIDGET(view_.get());
    if (kind == Kind::banner) {
        gtk_widget_set_halign(widget, GTK_ALIGN_START);
        gtk_widget_set_valign(widget, GTK_ALIGN_START);
        gtk_widget_set_size_request(widget, 320, 50);
    } else {
        gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
        gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
    }
    g_signal_connect(widget, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(widget, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(widget, "web-process-terminated", G_CALLBACK(on_terminated), this);
    // Last in the overlay: above the hub's drawing and every game view made before it.
    gtk_overlay_add_overlay(overlay, widget);
}

HouseAdView::~HouseAdView() {
    if (!view_) return;
    // The handlers carry a bare pointer to this object, and others may still hold the view or its
    // content manager, so they are disconnected before anything else.
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    if (WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_.get())) {
        g_signal_handlers_disconnect_by_data(content, this);
        webkit_user_content_manager_unregister_script_message_handler(content, "qmad", nullptr);
    }
    GtkWidget* widget = GTK_WIDGET(view_.get());
    // GTK only accepts the removal of a child the overlay really has; an overlay that is gone or
    // has already dropped the view needs nothing.
    if (auto overlay = overlay_.get())
        if (gtk_widget_get_parent(widget) == GTK_WIDGET(overlay.get())) gtk_overlay_remove_overlay(overlay.get(), widget);
}

void HouseAdView::load(const std::string& page) { webkit_web_view_load_uri(view_.get(), page.c_str()); }

// The document comes from the string, with no request for it; `address` is its base URI, against
// which relative references resolve.
void HouseAdView::load_kept(const std::string& html, const std::string& address) {
    webkit_web_view_load_html(view_.get(), html.c_str(), address.c_str());
}

void HouseAdView::hide() {
    if (view_) gtk_widget_set_visible(GTK_WIDGET(view_.get()), FALSE);
}

void HouseAdView::reveal() {
    if (view_) gtk_widget_set_visible(GTK_WIDGET(view_.get()), TRUE);
}

void HouseAdView::on_message(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    if (!jsc_value_is_string(value)) return;
    // The string belongs to the caller, so it is copied and freed before the report runs.
    char* text = jsc_value_to_string(value);
    const std::string what = text ? text : "";
    g_free(text);
    static_cast<HouseAdView*>(data)->report(what);
}

gboolean HouseAdView::on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
    static_cast<HouseAdView*>(data)->fail(error && error->message ? error->message : "the ad page did not load");
    return TRUE;  // no error page: the ad is gone
}

void HouseAdView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // To WebKit an error answer with a body is still a finished load, so load-failed stays silent
    // and the status has to be read here: 404 becomes a failure, 200 passes. With no resource or
    // response there is nothing to judge.
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view))
        if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
            const guint status = webkit_uri_response_get_status_code(response);
            if (status >= 400) static_cast<HouseAdView*>(data)->fail("the ad page answered HTTP " + std::to_string(status));
        }
}

// A dead process can send no more messages, so this is how the owner learns that the ad is over.
void HouseAdView::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<HouseAdView*>(data)->fail("the ad's web process ended");
}

}  // namespace qm
