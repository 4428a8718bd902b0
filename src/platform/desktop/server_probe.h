// Whether the hub's configured server answers: a connection to its host and port, made in the background
// from the start of the process and made again whenever the system's network changes, with the last answer
// kept for whoever asks. A default route says nothing of a server on loopback or on a LAN without a gateway,
// and having one does not mean the server is up; the network monitor's can_reach answers from routes too
// (yes for a loopback port nobody listens on), so it is the connection that decides.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/desktop/gobject_ref.h"

namespace qm {

class ServerProbe {
public:
    // `address` is an http(s) address of the server (the remote configuration's); one with no host makes a
    // probe that never answers. A connection not made within `timeout_seconds` counts as no answer.
    ServerProbe(const std::string& address, double timeout_seconds);
    ~ServerProbe();
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;

    // The last answer: true when the server accepted the connection; nothing before the first answer.
    std::optional<bool> answers() const { return answer_; }
    // Called on the main loop each time an answer comes in.
    std::function<void(bool answered)> on_answer;

    // The host and port the probe connects to, "" and 0 for an address without a host.
    const std::string& host() const { return host_; }
    int port() const { return port_; }

private:
    void start();
    static void on_connected(GObject* source, GAsyncResult* result, gpointer self);
    static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

    std::string host_;
    int port_ = 0;
    GRef<GSocketClient> client_;
    GRef<GCancellable> cancellable_;  // the connection on its way; cancelled when a newer one starts
    GRef<GNetworkMonitor> monitor_;
    gulong changed_handler_ = 0;
    std::optional<bool> answer_;
};

}  // namespace qm
