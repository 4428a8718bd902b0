#include "push_channel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <vector>

namespace {

constexpr std::size_t max_message_bytes = 4096;
constexpr std::size_t held_per_app = 64;
// App ids held without an open stream; past this the one with the oldest message goes.
constexpr std::size_t max_idle_apps = 1024;

const std::regex app_id_pattern("[0-9A-Za-z-]{1,64}");

// One event; every line of the text becomes a data line, so a line break cannot end the event early.
std::string event_text(std::uint64_t id, const std::string& text) {
    std::string out = "id: " + std::to_string(id) + "\n";
    // Text "a", line break, "b" with id 7 becomes the lines "id: 7", "data: a" and "data: b", then
    // the empty line that ends the event.
    std::istringstream lines(text);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += "data: " + line + "\n";
        any = true;
    }
    // Empty text yields no lines at all, and a client does not dispatch an event without data.
    if (!any) out += "data: \n";
    return out + "\n";
}

// Compares in a time that depends on the secret's length only, never on how much of it was guessed.
bool same_secret(const std::string& secret, std::string_view given) {
    unsigned char diff = given.size() == secret.size() ? 0 : 1;
    for (std::size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : '\0'));
    return diff == 0;
}

}  // namespace

PushChannel::PushChannel(HttpServer& server, std::string secret) : server_(server), secret_(std::move(secret)) {
    using namespace std::chrono;
    first_id_ = next_id_ =
        static_cast<std::uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    // Well inside the hub's stall time-out, so an idle stream is never taken for a dead one.
    server_.set_stream_keep_alive(5, ": keep-alive\n\n");
}

bool PushChannel::authorised(const Request& req) const {
    if (secret_.empty()) return false;
    const std::string value = req.header("authorization");
    if (value.size() < 7 || !std::equal(value.begin(), value.begin() + 7, "bearer ", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
        return false;
    std::string_view token = std::string_view(value).substr(7);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    return same_secret(secret_, token);
}

bool PushChannel::wants_body(const Request& req) const {
    return req.method == "POST" && req.path.starts_with("/push/") && authorised(req);
}

bool PushChannel::answer(const Request& req, Response& res, HttpServer::ConnectionId connection) {
    if (!req.path.starts_with("/push/")) return false;
    const std::string rest = req.path.substr(6);
    if (req.method == "POST" && rest.find('/') == std::string::npos) {
        if (!authorised(req)) {
            res.set_header("WWW-Authenticate", "Bearer");
            res.text(401, "a push message needs the server's secret\n");
        } else if (!std::regex_match(rest, app_id_pattern)) {
            res.text(404, "no such app");
        } else if (req.body.empty() || req.body.size() > max_message_bytes) {
            res.text(400, "a message is 1 to 4096 bytes of text");
        } else {
            res.text(200, nlohmann::json{{"delivered_to", send(rest, req.body)}}.dump(), "application/json");
        }
        return true;
    }
    if ((req.method == "GET" || req.method == "HEAD") && rest.ends_with("/events") &&
        rest.find('/') == rest.size() - 7) {
        const std::string app_id = rest.substr(0, rest.size() - 7);
        if (!std::regex_match(app_id, app_id_pattern)) res.text(404, "no such app");
        else open_stream(req, res, app_id, connection);
        return true;
    }
    return false;
}

void PushChannel::open_stream(const Request& req, Response& res, const std::string& app_id,
                              HttpServer::ConnectionId connection) {
    App& app = apps_[app_id];
    res.status = 200;
    res.set_header("Content-Type", "text/event-stream");
    res.set_header("Cache-Control", "no-store");
    res.stream = true;
    res.body = ": connected\n\n";
    // A browser's EventSource sends the header only when it reconnects by itself; a new one made after a
    // reload or a lost stream names the id in the query instead.
    const std::string text = req.has_header("last-event-id") ? req.header("last-event-id") : req.param("last_event_id");
    if (req.has_header("last-event-id") || !text.empty()) {
        std::uint64_t last = 0;
        const bool ours = !text.empty() && text.size() <= 20 &&
                          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                          (last = std::stoull(text)) >= first_id_ && last < next_id_;
        for (const Message& m : app.held)
            if (!ours || m.id > last) res.body += m.event;
    }
    app.streams.insert(connection);
    res.on_close = [this, app_id, connection] {
        auto it = apps_.find(app_id);
        if (it == apps_.end()) return;
        it->second.streams.erase(connection);
        if (it->second.streams.empty() && it->second.held.empty()) apps_.erase(it);
    };
}

int PushChannel::send(const std::string& app_id, const std::string& text) {
    if (!apps_.contains(app_id)) forget_idle_apps();
    App& app = apps_[app_id];
    const std::uint64_t id = next_id_++;
    app.held.push_back({id, event_text(id, text)});
    while (app.held.size() > held_per_app) app.held.pop_front();
    // A write can drop a stream that is far behind, which takes it out of the set: go over a copy.
    const std::vector<HttpServer::ConnectionId> streams(app.streams.begin(), app.streams.end());
    const std::string event = app.held.back().event;
    int delivered = 0;
    for (HttpServer::ConnectionId s : streams) delivered += server_.write(s, event) ? 1 : 0;
    return delivered;
}

void PushChannel::forget_idle_apps() {
    std::size_t idle = 0;
    for (const auto& [id, app] : apps_) idle += app.streams.empty() ? 1 : 0;
    if (idle < max_idle_apps) return;
    auto oldest = apps_.end();
    for (auto it = apps_.begin(); it != apps_.end(); ++it)
        if (it->second.streams.empty() &&
            (oldest == apps_.end() || it->second.held.back().id < oldest->second.held.back().id))
            oldest = it;
    if (oldest != apps_.end()) apps_.erase(oldest);
}
