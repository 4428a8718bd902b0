// The content server's HTTP/1.1 server: one thread, one epoll loop, every connection a small state machine.
// A connection costs its socket and a few hundred bytes, whatever it does: waiting for a header, reading a
// body, taking a file (sent in pieces from disk with sendfile, so no file is held in memory) or holding an
// event stream open. Nothing a client does holds anything that other clients need, so a crowd of slow or
// idle clients only costs file descriptors.
//
// Limits: a request head of at most 16 KiB, read within the header time-out (10 s, the wait for a kept-alive
// connection's next request included); a body only where the route wants one (`wants_body`), of at most
// `body_cap` bytes (413 before reading when Content-Length says more, and a chunked body cut at the cap),
// read within the body time-out (10 s); an answer that makes no progress for 30 s is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct Request {
    std::string method;  // as sent; HEAD is answered as GET without the body
    std::string path;    // percent-decoded
    std::string query;   // as sent, without the "?"
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    int listener = 0;  // which of the server's `listen` calls took the connection, counting from 0

    bool has_header(std::string_view lower_name) const;
    std::string header(std::string_view lower_name) const;  // the first of that name, or empty
    std::string param(std::string_view name) const;          // a query parameter, decoded, or empty
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A piece of an open file, sent instead of `body` (the server closes the descriptor).
    int file = -1;
    std::uint64_t file_offset = 0, file_length = 0;
    // An event stream: the connection stays open after the head and takes `HttpServer::write`s; `on_close`
    // runs when it goes.
    bool stream = false;
    std::function<void()> on_close;

    void set_header(std::string name, std::string value);
    bool has_header(std::string_view name) const;  // case-insensitive
    void text(int code, std::string content, std::string type = "text/plain");
};

class HttpServer {
public:
    using ConnectionId = std::uint64_t;
    using Handler = std::function<void(const Request&, Response&, ConnectionId)>;

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds `address` (an IPv4 or IPv6 literal, or "localhost") on `port` (0: a free one); the bound port, or
    // -1 with the reason in `error`. Called again, the server listens there too: each origin the server
    // answers as is a listener of its own, and a request says which took it (`Request::listener`).
    int listen(const std::string& address, int port, std::string& error);

    void set_handler(Handler handler) { handler_ = std::move(handler); }
    // Whether a request (its head read) may send a body; one that may not is answered without reading it,
    // and its connection closed.
    void set_wants_body(std::function<bool(const Request&)> wants) { wants_body_ = std::move(wants); }
    void set_body_cap(std::size_t bytes) { body_cap_ = bytes; }
    // Headers every answer carries.
    void set_default_headers(std::vector<std::pair<std::string, std::string>> headers) {
        default_headers_ = std::move(headers);
    }
    // What an event stream is sent when it has been quiet for `seconds`.
    void set_stream_keep_alive(double seconds, std::string text) {
        keep_alive_ms_ = static_cast<std::int64_t>(seconds * 1000);
        keep_alive_text_ = std::move(text);
    }

    // Adds `data` to an open event stream; false when the stream is gone or so far behind (more than 256 KiB
    // unsent) that it is dropped.
    bool write(ConnectionId stream, std::string_view data);

    // Runs until SIGTERM or SIGINT (which it takes over).
    void run();

private:
    struct Connection;
    void accept_all(std::size_t listener);
    void on_event(ConnectionId id, std::uint32_t events);
    void read_input(Connection& c);
    void advance(Connection& c);
    bool parse_head(Connection& c);
    bool read_body(Connection& c);
    void dispatch(Connection& c);
    void answer_now(Connection& c, int status, const char* text);
    void queue_response(Connection& c, Response& res);
    void flush(Connection& c);
    void finish_response(Connection& c);
    void watch(Connection& c);
    void close(ConnectionId id);
    void sweep();

    std::vector<int> listen_fds_;
    int epoll_fd_ = -1, signal_fd_ = -1;
    bool accept_paused_ = false;
    ConnectionId next_id_ = 1;
    std::unordered_map<ConnectionId, Connection*> connections_;
    std::vector<Connection*> graveyard_;  // closed during this turn of the loop; freed after it
    Handler handler_;
    std::function<bool(const Request&)> wants_body_;
    std::size_t body_cap_ = 64 * 1024;
    std::vector<std::pair<std::string, std::string>> default_headers_;
    std::int64_t keep_alive_ms_ = 0;
    std::string keep_alive_text_;
};

// Decodes %XX sequences (and "+" as a space when `plus_is_space`); false when a sequence is malformed.
bool percent_decode(std::string_view in, std::string& out, bool plus_is_space);
