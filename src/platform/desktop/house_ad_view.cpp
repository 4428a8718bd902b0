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
    : HouseAdScreen(std::move(events)), kind_(kind), overlay_(overlay) {
    auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    g_signal_connect(content.get(), "script-message-received::qmad", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(content.get(), "qmad", nullptr);
    // A house ad is a still document whose page changes a line of text a second at most: painted on the CPU
    // its web process sets up no GL at all, and each change costs a tenth of what compositing it did
    // (bench/desktop's house-ad case).
    auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view_ = GRef<WebKitWebView>::sink(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), "settings", settings.get(), nullptr)));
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
    cover();
}

HouseAdView::~HouseAdView() {
    uncover();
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

// The document comes from the string, with no request for it; `address` is its base URI, against
// which relative references resolve.
void HouseAdView::load_kept(const std::string& html, const std::string& address) {
    webkit_web_view_load_html(view_.get(), html.c_str(), address.c_str());
}

void HouseAdView::hide() {
    uncover();
    if (view_) gtk_widget_set_visible(GTK_WIDGET(view_.get()), FALSE);
}

void HouseAdView::reveal() {
    if (!view_) return;
    gtk_widget_set_visible(GTK_WIDGET(view_.get()), TRUE);
    cover();
}

// The window's picture is composited whole whenever the ad's page changes; the hub's drawing areas under an
// opaque full-window ad would be composited each time for nothing (a third of the hub's share while an ad
// counts down). GTK leaves a widget at opacity 0 out of the picture and does not call its draw function, so
// the hub's frames still run (ad events come through them) and a draw asked for meanwhile comes once the
// ad has gone. The game views are not touched: the hub hides those itself behind its menus.
void HouseAdView::cover() {
    auto overlay = overlay_.get();
    if (kind_ != Kind::full_window || !overlay || !covered_.empty()) return;
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(overlay.get())); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_DRAWING_AREA(c) && gtk_widget_get_opacity(c) == 1) {
            gtk_widget_set_opacity(c, 0);
            covered_.push_back(std::make_unique<GWeak<GtkWidget>>(c));
        }
}

void HouseAdView::uncover() {
    for (const auto& weak : covered_)
        if (auto area = weak->get()) {
            gtk_widget_set_opacity(area.get(), 1);
            // What the hub drew while covered may never have reached the area: drawn again in any case.
            gtk_widget_queue_draw(area.get());
        }
    covered_.clear();
}

void HouseAdView::on_message(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    if (!jsc_value_is_string(value)) return;
    const GText text(jsc_value_to_string(value));
    const std::string what = text ? text.get() : "";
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
