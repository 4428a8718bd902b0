/*
 * Passes messages posted for an app to the event streams open for it, and holds the command that
 * posts one. The two routes meet in state guarded by one mutex: a numbered list of recent messages
 * and a count of open streams for each app. A post appends to the list and wakes the waiting
 * streams; each stream remembers the last number it has passed and picks up what is newer. The
 * command is a plain HTTP client and touches none of that state.
 */
#include "push_channel.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t max_message_bytes = 4096;
// Shared by all apps: a stream that falls further behind than this misses the oldest messages.
constexpr std::size_t max_recent = 256;
// Well inside the hub's stall time-out, so an idle stream is never taken for a dead one.
constexpr auto keep_alive = 5s;
// How often a waiting stream looks up, so that a stopping server is not held up by it.
constexpr auto wake_slice = 250ms;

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

}  // namespace

void PushChannel::attach(httplib::Server& server) {
    server.Get(R"(/push/([^/]+)/events)", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        // The route accepts anything but a slash, so this test decides what can become a key of
        // listeners_.
        if (!std::regex_match(id, app_id_pattern)) {
            res.status = 404;
            return res.set_content("no such app", "text/plain");
        }
        stream(res, id);
    });
    server.Post(R"(/push/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        if (!std::regex_match(id, app_id_pattern)) {
            res.status = 404;
            return res.set_content("no such app", "text/plain");
        }
        if (req.body.empty() || req.body.size() > max_message_bytes) {
            res.status = 400;
            return res.set_content("a message is 1 to 4096 bytes of text", "text/plain");
        }
        res.set_content(nlohmann::json{{"delivered_to", send(id, req.body)}}.dump(), "application/json");
    });
}

// The result is the number of streams open for the app at that moment, not a confirmation that any
// of them has written the message. With none open the message is still listed, but streams opened
// later start after it.
int PushChannel::send(const std::string& app_id, const std::string& text) {
    std::lock_guard lock(mutex_);
    recent_.push_back({next_id_++, app_id, text});
    while (recent_.size() > max_recent) recent_.pop_front();
    arrived_.notify_all();
    // find, unlike the index operator, adds no entry for an app nobody listens to.
    auto it = listeners_.find(app_id);
    return it == listeners_.end() ? 0 : it->second;
}

void PushChannel::stream(httplib::Response& res, const std::string& app_id) {
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(mutex_);
        // Taken under the same lock as the count, so a message that counts this stream also has a
        // number above seen. If the next id is 8, seen is 7 and message 8 is sent.
        seen = next_id_ - 1;  // only what comes from now on
        ++listeners_[app_id];
    }
    res.set_header("Cache-Control", "no-store");
    // The clock's zero time it starts with is never compared, because the first round has the
    // greeting to write and then sets it.
    auto last_write = std::make_shared<std::chrono::steady_clock::time_point>();
    auto first = std::make_shared<bool>(true);
    // The server calls the provider again and again while it returns true, so each call is one
    // short round of waiting and writing, with seen carried over between rounds.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, app_id, seen, last_write, first](std::size_t, httplib::DataSink& sink) mutable {
            if (!sink.is_writable()) return false;
            std::string out;
            if (*first) {
                *first = false;
                // A line that starts with a colon is a comment in an event stream, which clients
                // ignore.
                out = ": connected\n\n";
            }
            {
                std::unique_lock lock(mutex_);
                // Any app's message ends the wait, as all streams share one condition.
                arrived_.wait_for(lock, wake_slice, [&] { return next_id_ - 1 > seen; });
                for (const Message& m : recent_) {
                    if (m.id <= seen) continue;
                    if (m.app_id == app_id) out += event_text(m.id, m.text);
                    // Moves on for other apps' messages too; otherwise the wait above would return
                    // at once on every round and the stream would spin.
                    seen = m.id;
                }
            }
            // The lock is released by now, so a slow client does not hold up senders or other
            // streams.
            const auto now = std::chrono::steady_clock::now();
            if (out.empty() && now - *last_write >= keep_alive) out = ": keep-alive\n\n";
            // Nothing to write, but true keeps the stream open. At 250 ms a round, some 20 idle
            // rounds pass between keep-alives.
            if (out.empty()) return true;
            *last_write = now;
            return sink.write(out.data(), out.size());
        },
        [this, app_id](bool) {
            // Runs when the response is finished, whether it succeeded or not, and undoes the
            // count made at the start of the stream.
            std::lock_guard lock(mutex_);
            if (--listeners_[app_id] <= 0) listeners_.erase(app_id);
        });
}

int push_command(int argc, char** argv) {
    std::string server, app_id, text;
    auto usage = [] {
        std::cerr << "usage: quillmoor-content push [--server URL] [--settings FILE] [--app-id ID] TEXT\n";
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last, without a value, fails this test and ends in the usage message,
        // since text may not start with "--".
        if ((a == "--server" || a == "--settings" || a == "--app-id") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--server") {
                server = v;
            } else if (a == "--app-id") {
                app_id = v;
            } else {
                std::ifstream in(v);
                nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
                if (!doc.is_object()) {
                    std::cerr << "quillmoor-content: " << v << " is not a settings file\n";
                    return 1;
                }
                // The file fills only what is still empty, and a later option overwrites it, so
                // options win in either order.
                if (server.empty()) server = doc.value("content_base_url", "");
                if (app_id.empty()) app_id = doc.value("push_app_id", "");
            }
        } else if (text.empty() && !a.empty() && a.rfind("--", 0) != 0) {
            text = a;
        } else {
            return usage();
        }
    }
    if (server.empty() || app_id.empty() || text.empty()) return usage();
    // The id goes into the request path as it is, so it is held to the server's own pattern first.
    if (!std::regex_match(app_id, app_id_pattern)) {
        std::cerr << "quillmoor-content: '" << app_id << "' is not an app id\n";
        return 2;
    }
    httplib::Client client(server);
    client.set_connection_timeout(5);
    auto res = client.Post(("/push/" + app_id).c_str(), text, "text/plain; charset=utf-8");
    if (!res) {
        std::cerr << "quillmoor-content: no answer from " << server << ": " << httplib::to_string(res.error()) << '\n';
        return 1;
    }
    if (res->status != 200) {
        std::cerr << "quillmoor-content: the server refused the message: " << res->status << ' ' << res->body << '\n';
        return 1;
    }
    auto answer = nlohmann::json::parse(res->body, nullptr, false);
    // An unreadable answer counts as 0; reaching no stream is still a success for the exit code.
    int delivered = answer.is_object() ? answer.value("delivered_to", 0) : 0;
    std::cout << "delivered to " << delivered << " stream" << (delivered == 1 ? "" : "s") << '\n';
    return 0;
}
