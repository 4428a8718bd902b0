// The content server's push channel, for the desktop hub's push service: a server-sent-events stream per
// app id (GET /push/ID/events) and a way in for messages (POST /push/ID, the text as the body, with
// "Authorization: Bearer SECRET"), answered with how many open streams took the message.
// `quillmoor-content push` sends one from the command line.
//
// Every message has an event id, and the channel holds the last few of each app id: a stream opened with
// Last-Event-ID gets those after it before the live ones, so a hub that reconnects loses nothing. Ids go up
// from the server's start time in microseconds, so an id of an earlier run is below every id of this one;
// a Last-Event-ID this run did not issue gets everything held.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>

#include "http_server.h"

class PushChannel {
public:
    // An empty `secret` refuses every push message.
    PushChannel(HttpServer& server, std::string secret);

    // Whether the body of this request is wanted: a push message with the secret.
    bool wants_body(const Request& req) const;
    // Answers GET /push/ID/events and POST /push/ID; false for any other request.
    bool answer(const Request& req, Response& res, HttpServer::ConnectionId connection);

    // Sends `text` to every stream open on `app_id`; returns how many took it.
    int send(const std::string& app_id, const std::string& text);

private:
    struct Message {
        std::uint64_t id;
        std::string event;  // as the stream sends it
    };
    struct App {
        std::deque<Message> held;  // the last few, for streams that come back
        std::unordered_set<HttpServer::ConnectionId> streams;
    };
    bool authorised(const Request& req) const;
    void open_stream(const Request& req, Response& res, const std::string& app_id, HttpServer::ConnectionId c);
    void forget_idle_apps();

    HttpServer& server_;
    std::string secret_;
    std::uint64_t first_id_, next_id_;
    std::map<std::string, App> apps_;
};

// quillmoor-content push [--server URL] [--settings FILE] [--app-id ID] [--secret-file FILE] TEXT: sends
// TEXT to the app's streams. The server and the app id default to the settings' "content_base_url" and
// "push_app_id".
int push_command(int argc, char** argv);

// The secret of a secret file: its first line without the blanks around it; false (with why in `error`)
// when the file cannot be read or that line is empty.
bool read_secret_file(const std::string& path, std::string& secret, std::string& error);
