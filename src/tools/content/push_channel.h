// The content server's push channel, for the desktop hub's push service: a server-sent-events stream per
// app id (GET /push/ID/events) and a way in for messages (POST /push/ID, the text as the body), answered
// with how many open streams took the message. `quillmoor-content push` sends one from the command line.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

class PushChannel {
public:
    // Adds the two routes; before the server's catch-all file route, which would take the GET otherwise.
    void attach(httplib::Server& server);

    // Queues `text` for every stream open on `app_id`; returns how many there are.
    int send(const std::string& app_id, const std::string& text);

private:
    struct Message {
        std::uint64_t id;
        std::string app_id;
        std::string text;
    };
    void stream(httplib::Response& res, const std::string& app_id);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::uint64_t next_id_ = 1;
    std::deque<Message> recent_;  // what streams have not all read yet; bounded
    std::map<std::string, int> listeners_;
};

// quillmoor-content push [--server URL] [--settings FILE] [--app-id ID] TEXT: sends TEXT to the app's
// streams. The server and the app id default to the settings' "content_base_url" and "push_app_id".
int push_command(int argc, char** argv);
