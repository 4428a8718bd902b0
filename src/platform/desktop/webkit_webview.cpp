#include "platform/desktop/webkit_webview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/log.h"
#include "platform/desktop/game_folder_scheme.h"
#include "platform/desktop/top_layer.h"
#include "platform/input/page_keys.h"

namespace qm {

namespace {

constexpr guint fade_interval_ms = 16;

bool is_zero(WebFrame f) { return f.width <= 0 || f.height <= 0; }

// Navigations to our scheme never reach the network; the scheme is still registered so that anything else
// that asks for it (a sub-resource, say) gets a plain error rather than whatever the system would do.
void register_message_scheme() {
    static bool done = false;
    if (done) return;
    done = true;
    webkit_web_context_register_uri_scheme(
        webkit_web_context_get_default(), page_message_scheme,
        [](WebKitURISchemeRequest* request, gpointer) {
            GErrorHolder error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                                                   "page messages are navigations, not resources"));
            webkit_uri_scheme_request_finish_error(request, error.get());
        },
        nullptr, nullptr);
}

// Views go beneath the window's top layer, which is drawn above them.
void keep_below_top_layer(GtkOverlay* overlay, GtkWidget* view) {
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(overlay)); c; c = gtk_widget_get_next_sibling(c))
        if (c != view && std::strcmp(gtk_widget_get_name(c), TopLayer::widget_name) == 0) {
            gtk_widget_insert_before(view, GTK_WIDGET(overlay), c);
            return;
        }
}

// A page from a folder, whichever way it is served: it has no HTTP status of its own, and one that is not
// there is a missing file.
bool is_file_uri(const std::string& uri) {
    const char* scheme = g_uri_peek_scheme(uri.c_str());
    return scheme && (std::strcmp(scheme, "file") == 0 || std::strcmp(scheme, game_folder_scheme) == 0);
}

// What a player is told about a failed load; nothing when the load was only replaced or turned away (a newer
// load, a reload, a navigation the hub ignores).
std::optional<LoadFailure> failure_of(const GError* error, const std::string& uri) {
    if (!error || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        error->domain == WEBKIT_POLICY_ERROR)
        return std::nullopt;
    LoadFailure f;
    f.address = uri;
    f.detail = error->message ? error->message : "";
    if (is_file_uri(uri))
        f.kind = LoadError::missing_file;
    else if (error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR ||
             g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT))
        f.kind = LoadError::unreachable;
    return f;
}

}  // namespace

std::string page_uri_of(const std::string& address) {
    if (address.empty()) return address;
    if (address[0] != '/') {
        if (g_uri_peek_scheme(address.c_str())) return address;
    }
    const GText absolute(g_canonicalize_filename(address.c_str(), nullptr));
    GErrorHolder error;
    const GText uri(g_filename_to_uri(absolute.get(), nullptr, error.out()));
    if (!uri) {
        debug_warning(concat("web view: ", address, " is not a usable file path: ", error.message("no URI")));
        return address;
    }
    return uri.get();
}

// ---- one view ----

WebKitBackend::WebKitBackend(WebKitWebViews& owner, std::uint64_t id, WebViewEvents events, bool script,
                             bool windows)
    : owner_(&owner), id_(id), events_(std::move(events)) {
    // Settings of its own: file URLs never read other files (a game reads its folder through our scheme).
    {
        auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
        webkit_settings_set_enable_javascript(settings.get(), script);
        webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), windows);
        webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
        // Ours until remove(); the overlay takes a reference of its own.
        view_ = GRef<WebKitWebView>::sink(
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings.get(), nullptr)));
    }
    GtkWidget* widget = GTK_WIDGET(view_.get());
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    gtk_widget_set_visible(widget, FALSE);
    gtk_widget_set_opacity(widget, 0);
    g_signal_connect(widget, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(widget, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(widget, "close", G_CALLBACK(on_close), this);
    g_signal_connect(widget, "load-failed", G_CALLBACK(on_load_failed), this);
    if (auto overlay = owner.overlay_.get()) {
        gtk_overlay_add_overlay(overlay.get(), widget);
        keep_below_top_layer(overlay.get(), widget);
    }
}

WebKitBackend::~WebKitBackend() {
    remove();
    if (owner_) std::erase(owner_->views_, this);
}

void WebKitBackend::set_background(Color c) {
    if (!view_) return;
    GdkRGBA rgba{c.r, c.g, c.b, c.a};
    webkit_web_view_set_background_color(view_.get(), &rgba);
}

// The page reads files through the folder scheme, from its own folder only; file:// pages never read
// other files, whatever is asked here (WebKit's own file access opens every file the player can read).
void WebKitBackend::set_file_access(bool allowed) { file_access_ = allowed; }

// A desktop web view has no narrow phone viewport to widen: pages always lay out at the view's own width,
// which is what the wide viewport asks for. Nothing to change.
void WebKitBackend::set_wide_viewport(bool) {}

void WebKitBackend::set_frame(WebFrame frame) {
    frame_ = frame;
    place();
}

void WebKitBackend::place() {
    if (!view_) return;
    GtkWidget* widget = GTK_WIDGET(view_.get());
    if (!shown_ || is_zero(frame_)) {
        // Hidden, not removed: the page keeps running and stays loaded.
        gtk_widget_set_visible(widget, FALSE);
        return;
    }
    double sx = owner_ ? owner_->scale_x_ : 1, sy = owner_ ? owner_->scale_y_ : 1;
    gtk_widget_set_margin_start(widget, static_cast<int>(std::lround(frame_.x * sx)));
    gtk_widget_set_margin_top(widget, static_cast<int>(std::lround(frame_.y * sy)));
    gtk_widget_set_size_request(widget, std::max(1, static_cast<int>(std::lround(frame_.width * sx))),
                                std::max(1, static_cast<int>(std::lround(frame_.height * sy))));
    gtk_widget_set_visible(widget, TRUE);
}

void WebKitBackend::load(const std::string& address) {
    if (!view_) return;
    std::optional<FolderPage> page = file_access_ ? folder_page_of(address) : std::nullopt;
    serve_folder(view_.get(), page);
    const std::string uri = page ? page->uri : page_uri_of(address);
    webkit_web_view_load_uri(view_.get(), uri.c_str());
}

void WebKitBackend::show(float transition_seconds) {
    if (!view_) return;
    shown_ = true;
    stop_fade();
    place();
    if (transition_seconds <= 0) {
        gtk_widget_set_opacity(GTK_WIDGET(view_.get()), 1);
        return;
    }
    gtk_widget_set_opacity(GTK_WIDGET(view_.get()), 0);
    fade_seconds_ = transition_seconds;
    fade_start_us_ = g_get_monotonic_time();
    fade_source_ = g_timeout_add(fade_interval_ms, on_fade_step, this);
}

gboolean WebKitBackend::on_fade_step(gpointer data) {
    auto* self = static_cast<WebKitBackend*>(data);
    double t = static_cast<double>(g_get_monotonic_time() - self->fade_start_us_) / 1e6 / self->fade_seconds_;
    if (self->view_) gtk_widget_set_opacity(GTK_WIDGET(self->view_.get()), std::clamp(t, 0.0, 1.0));
    if (t < 1 && self->view_) return G_SOURCE_CONTINUE;
    self->fade_source_ = 0;
    return G_SOURCE_REMOVE;
}

void WebKitBackend::stop_fade() {
    if (fade_source_) g_source_remove(fade_source_);
    fade_source_ = 0;
}

void WebKitBackend::reload() {
    if (!view_) return;
    // A load that failed before anything arrived left nothing to reload: load its address again. (A load
    // that was only replaced by another has no address kept: the reload is WebKit's own.)
    if (load_failed_ && !failed_uri_.empty())
        webkit_web_view_load_uri(view_.get(), failed_uri_.c_str());
    else
        webkit_web_view_reload(view_.get());
}

void WebKitBackend::focus() {
    if (view_ && gtk_widget_get_visible(GTK_WIDGET(view_.get()))) gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

void WebKitBackend::evaluate(const std::string& statement) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_.get(), statement.c_str(), static_cast<gssize>(statement.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void WebKitBackend::close() { remove(); }
void WebKitBackend::destroy() { remove(); }

// The hub closes and destroys views from its frame (events are delivered in the event step, never from inside
// a WebKit signal), so the widget can go at once.
void WebKitBackend::remove() {
    stop_fade();
    if (!view_) return;
    // Emptied first: from here on the backend counts as closed, whatever the removal below sets off.
    GRef<WebKitWebView> view = std::move(view_);
    g_signal_handlers_disconnect_by_data(view.get(), this);
    GtkWidget* widget = GTK_WIDGET(view.get());
    if (owner_)
        if (auto overlay = owner_->overlay_.get())
            if (gtk_widget_get_parent(widget) == GTK_WIDGET(overlay.get())) gtk_overlay_remove_overlay(overlay.get(), widget);
}

void WebKitBackend::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitBackend*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        self->load_failed_ = false;
        self->failed_uri_.clear();
    }
    if (event != WEBKIT_LOAD_FINISHED || !self->owner_) return;
    int status = 0;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view))
        if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
            status = static_cast<int>(webkit_uri_response_get_status_code(response));
    const char* uri = webkit_web_view_get_uri(view);
    std::string address = file_address_of(view, uri ? uri : "");
    // A file has no HTTP status; one that loaded counts as found.
    if (status == 0 && is_file_uri(address) && !self->load_failed_)
        status = 200;
    // The server's own error page for the game's page loaded: that is a failure too.
    if (status >= 400 && !self->load_failed_) {
        LoadFailure f{LoadError::http_status, status, address, {}};
        self->owner_->queue({self->id_, WebKitWebViews::Kind::load_failed, status, address, std::move(f)});
    }
    self->owner_->queue({self->id_, WebKitWebViews::Kind::page_finished, status, address});
}

gboolean WebKitBackend::on_load_failed(WebKitWebView* view, WebKitLoadEvent, char* uri, GError* error,
                                       gpointer data) {
    auto* self = static_cast<WebKitBackend*>(data);
    self->load_failed_ = true;
    std::optional<LoadFailure> failure = failure_of(error, file_address_of(view, uri ? uri : ""));
    if (!failure) return FALSE;
    self->failed_uri_ = uri ? uri : "";
    if (self->owner_)
        self->owner_->queue({self->id_, WebKitWebViews::Kind::load_failed, 0, failure->address, *failure});
    return TRUE;  // the hub shows its own card over the view instead of WebKit's error page
}

gboolean WebKitBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebKitBackend*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return FALSE;
    const char* scheme = g_uri_peek_scheme(uri);  // lower case, not ours to free
    if (!scheme || std::strcmp(scheme, page_message_scheme) != 0) return FALSE;
    // Ignoring the navigation leaves the page exactly where it was.
    webkit_policy_decision_ignore(decision);
    const char* tail = std::strstr(uri, "://");
    if (self->owner_) {
        ++self->owner_->messages_caught_;
        self->owner_->queue({self->id_, WebKitWebViews::Kind::message, 0, tail ? tail + 3 : ""});
    }
    return TRUE;
}

void WebKitBackend::on_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<WebKitBackend*>(data);
    if (self->owner_) self->owner_->queue({self->id_, WebKitWebViews::Kind::should_close, 0, {}});
}

// ---- the views of the window ----

WebKitWebViews::WebKitWebViews(MainQueue& main, GtkOverlay* overlay) : main_(main.sender()), overlay_(overlay) {}

WebKitWebViews::~WebKitWebViews() {
    for (WebKitBackend* v : views_) v->owner_ = nullptr;
}

std::unique_ptr<WebViewBackend> WebKitWebViews::create(WebViewEvents events) {
    // Here rather than at start: it brings WebKit up, which the window's first picture need not wait for.
    register_message_scheme();
    register_game_folder_scheme();
    auto view = std::make_unique<WebKitBackend>(*this, next_id_++, std::move(events), script_, windows_);
    views_.push_back(view.get());
    return view;
}

void WebKitWebViews::set_scale(double sx, double sy) {
    if (!(sx > 0) || !(sy > 0)) return;
    scale_x_ = sx;
    scale_y_ = sy;
    for (WebKitBackend* v : views_) v->place();
}

WebKitBackend* WebKitWebViews::find(std::uint64_t id) const {
    for (WebKitBackend* v : views_)
        if (v->id_ == id) return v;
    return nullptr;
}

void WebKitWebViews::queue(Pending event) {
    main_.post([this, event = std::move(event)] { deliver(event); });
}

void WebKitWebViews::deliver(const Pending& e) {
    // The view may have been closed or destroyed since (by an earlier event of the same frame, say); ids are
    // never used twice.
    WebKitBackend* v = find(e.view);
    if (!v || !v->view_) return;
    assert_main_thread("a web view's events");
    switch (e.kind) {
        case Kind::page_finished:
            if (v->events_.page_finished) v->events_.page_finished(e.status, e.text);
            break;
        case Kind::should_close:
            if (v->events_.should_close) v->events_.should_close();
            break;
        case Kind::message:
            if (v->events_.message) v->events_.message(e.text);
            break;
        case Kind::load_failed:
            if (v->events_.load_failed) v->events_.load_failed(e.failure);
            break;
    }
}

WebKitBackend* WebKitWebViews::current() const {
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        if ((*it)->view_) return *it;
    return nullptr;
}

void WebKitWebViews::press_key(NavKey key) {
    const std::string statement = page_key_statement(key);
    if (statement.empty()) return;
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        if ((*it)->view_ && (*it)->shown_ && (*it)->frame_.width > 0) return (*it)->evaluate(statement);
}

std::size_t WebKitWebViews::live_count() const {
    return static_cast<std::size_t>(
        std::count_if(views_.begin(), views_.end(), [](auto* v) { return static_cast<bool>(v->view_); }));
}

}  // namespace qm
