#include "platform/desktop/house_ad_view.h"

namespace qm {

HouseAdView::HouseAdView(GtkOverlay* overlay, Kind kind, Events events)
    : overlay_(overlay), events_(std::move(events)) {
    auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    g_signal_connect(content.get(), "script-message-received::qmad", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(content.get(), "qmad", nullptr);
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
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    if (WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_.get())) {
        g_signal_handlers_disconnect_by_data(content, this);
        webkit_user_content_manager_unregister_script_message_handler(content, "qmad", nullptr);
    }
    GtkWidget* widget = GTK_WIDGET(view_.get());
    if (auto overlay = overlay_.get())
        if (gtk_widget_get_parent(widget) == GTK_WIDGET(overlay.get())) gtk_overlay_remove_overlay(overlay.get(), widget);
}

void HouseAdView::load(const std::string& page) { webkit_web_view_load_uri(view_.get(), page.c_str()); }

void HouseAdView::load_kept(const std::string& html, const std::string& address) {
    webkit_web_view_load_html(view_.get(), html.c_str(), address.c_str());
}

void HouseAdView::hide() {
    if (view_) gtk_widget_set_visible(GTK_WIDGET(view_.get()), FALSE);
}

void HouseAdView::fail(const std::string& message) {
    if (done_) return;
    done_ = true;
    hide();
    if (events_.failed) events_.failed(message, started_);
}

void HouseAdView::on_message(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<HouseAdView*>(data);
    if (self->done_ || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    const std::string what = text ? text : "";
    g_free(text);
    if (what == "started") {
        if (self->started_) return;
        self->started_ = true;
        if (self->events_.started) self->events_.started();
    } else if (what == "clicked") {
        if (self->events_.clicked) self->events_.clicked();
    } else if (what == "completed" || what == "skipped") {
        self->done_ = true;
        self->hide();
        if (self->events_.finished) self->events_.finished(what == "skipped");
    }
}

gboolean HouseAdView::on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
    static_cast<HouseAdView*>(data)->fail(error && error->message ? error->message : "the ad page did not load");
    return TRUE;  // no error page: the ad is gone
}

void HouseAdView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view))
        if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
            const guint status = webkit_uri_response_get_status_code(response);
            if (status >= 400) static_cast<HouseAdView*>(data)->fail("the ad page answered HTTP " + std::to_string(status));
        }
}

void HouseAdView::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<HouseAdView*>(data)->fail("the ad's web process ended");
}

}  // namespace qm
