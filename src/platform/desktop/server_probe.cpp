/*
 * Finds out whether a server accepts connections by opening one with GIO and closing it at once.
 * The constructor and each network change go through `start`, which cancels the attempt under way,
 * so only the newest one gives an answer. Results arrive on the main loop, where the answer is
 * stored before `on_answer` hears of it.
 */
#include "platform/desktop/server_probe.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/net/redact.h"

namespace qm {

ServerProbe::ServerProbe(const std::string& address, double timeout_seconds) {
    if (GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        const char* scheme = g_uri_get_scheme(uri);
        const char* host = g_uri_get_host(uri);
        if (host && *host) {
            host_ = host;
            port_ = g_uri_get_port(uri);
            // GUri gives -1 when the address names no port: https in any letter case then means
            // 443, any other scheme 80.
            if (port_ <= 0) port_ = scheme && g_ascii_strcasecmp(scheme, "https") == 0 ? 443 : 80;
        }
        g_uri_unref(uri);
    }
    // An address that does not parse ends here too. The client and monitor stay null, which is why
    // the destructor tests the pointers.
    if (host_.empty()) {
        debug_warning(concat("reachability: ", address_without_query(address), " names no server to ask"));
        return;
    }
    client_ = GRef<GSocketClient>::adopt(g_socket_client_new());
    // The lower bound matters, as 0 would mean no timeout to GSocketClient; 0.2 becomes 1, and 2.9
    // is cut to 2.
    g_socket_client_set_timeout(client_.get(), static_cast<guint>(std::clamp(timeout_seconds, 1.0, 600.0)));
    // The default monitor belongs to GIO; ours is a reference of its own, let go after the handler.
    monitor_ = GRef<GNetworkMonitor>::share(g_network_monitor_get_default());
    if (monitor_)
        changed_handler_ = g_signal_connect(monitor_.get(), "network-changed", G_CALLBACK(on_network_changed), this);
    start();
}

// The cancelled attempt still calls `on_connected` later, when this object is gone; the
// cancellation error makes it return before it uses `data`.
ServerProbe::~ServerProbe() {
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
    cancellable_.reset();
    if (monitor_) g_signal_handler_disconnect(monitor_.get(), changed_handler_);
    monitor_.reset();
    client_.reset();
}

void ServerProbe::start() {
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
    // A cancellable stays cancelled, so each attempt needs a new one.
    cancellable_ = GRef<GCancellable>::adopt(g_cancellable_new());
    auto target = GRef<GSocketConnectable>::adopt(g_network_address_new(host_.c_str(), static_cast<guint16>(port_)));
    g_socket_client_connect_async(client_.get(), target.get(), cancellable_.get(), on_connected, this);
}

void ServerProbe::on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    GErrorHolder error;
    auto connection =
        GRef<GSocketConnection>::adopt(g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, error.out()));
    const bool connected = static_cast<bool>(connection);
    if (connection) {
        g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
        connection.reset();
    }
    // A cancelled connection was replaced by a newer one, or its probe is gone: it has nothing to say.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    // Only past the cancellation test is `data` known to point to a living probe.
    auto* self = static_cast<ServerProbe*>(data);
    if (error)
        debug_log(concat("reachability: ", self->host_, ":", self->port_, " does not answer (", error.message(), ")"));
    self->answer_ = connected;
    if (self->on_answer) self->on_answer(*self->answer_);
}

void ServerProbe::on_network_changed(GNetworkMonitor*, gboolean, gpointer data) {
    // Asks again even when the network is reported unavailable; the previous answer stands until
    // the new one comes.
    static_cast<ServerProbe*>(data)->start();
}

}  // namespace qm
