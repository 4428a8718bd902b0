// A local HTTP server for tests: listens on 127.0.0.1 on a free port, answers from a background thread, and
// can be told per path what to answer, including answers that stall. Stops in its destructor.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace qm::test {

class TestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path; `path` starts with "/".
    std::string url(const std::string& path) const;

    // Routes match the request path exactly; a later route for the same path replaces the earlier one.
    // Unknown paths answer 404. Safe to call while the server runs.
    void handle(const std::string& path, Handler handler);
    void serve(const std::string& path, std::string body, std::string content_type = "application/octet-stream");
    void answer_status(const std::string& path, int status, std::string body = "");
    // Announces body.size() as Content-Length, sends the first `sent` bytes, then holds the rest back until
    // release() (or the server stops).
    void stall(const std::string& path, std::string body, std::size_t sent);
    // Holds the whole answer, headers included, until release(); then sends `body`.
    void stall_before_headers(const std::string& path, std::string body);
    // Serves `body` by offset with an `etag` (none when empty); ranges are answered as asked. The first
    // `drops` answers stop after `cut` bytes and close the connection, as a lost network would.
    void serve_droppable(const std::string& path, std::string body, std::string etag, int drops, std::size_t cut);
    // The Range and If-Range headers of every request for `path` so far ("" where there was none).
    std::vector<std::pair<std::string, std::string>> ranges(const std::string& path) const;
    // Lets every held answer go on, now and from then on.
    void release();

    int hits(const std::string& path) const;
    // Held answers given up because the client closed the connection while they waited.
    int disconnects() const;
    // Polls (bounded by `max_ms`) until `condition` holds; for waiting on what the server thread records.
    static bool wait_until(const std::function<bool()>& condition, int max_ms = 5000);

private:
    // Waits for release() or the server stopping; false when the client went away (or the wait ran out).
    bool hold(const std::function<bool()>& client_alive);

    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Handler> routes_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> ranges_;
    int disconnects_ = 0;
    bool released_ = false;
    bool stopping_ = false;
};

// A loopback port that nothing listens on (bound once to learn a free number, then closed).
int closed_loopback_port();

}  // namespace qm::test
