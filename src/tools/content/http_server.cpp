/*
 * Serves HTTP on one thread: run() waits on epoll and passes each event to a listener or to the
 * connection whose id is in its tag. read_input gathers bytes and advance steps the connection on:
 * parse_head and read_body fill the Request, dispatch calls the handler, queue_response turns the
 * Response into bytes, flush sends them and finish_response picks the next state. close() drops a
 * connection from the map at once but keeps the object until later in the loop's turn, so
 * references held up the call stack stay valid. Nothing is locked, so handlers and write() belong
 * on the loop's thread.
 */
#include "http_server.h"
#include "http_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iostream>

using namespace http_text;

namespace {

constexpr std::size_t head_cap = 16 * 1024;
constexpr std::size_t max_headers = 100;
// Head and body deadlines are set once, when the wait begins, and arriving bytes do not move them,
// so a client sending one byte at a time runs out of time too.
constexpr std::int64_t header_timeout_ms = 10000;
constexpr std::int64_t body_timeout_ms = 10000;
// Unlike the two above, this one restarts whenever flush gets bytes out, so a long download may
// take any time as long as it moves.
constexpr std::int64_t write_timeout_ms = 30000;
// After an answer that ends the connection, what the client still sends is read and dropped for this long,
// so that closing with unread input (which resets the connection) does not destroy the answer in flight.
constexpr std::int64_t linger_ms = 2000;
// write() compares the backlog with this before it appends, so one large write can carry the
// backlog past the cap; the next write then closes the stream.
constexpr std::size_t stream_backlog_cap = 256 * 1024;
// At most this much of a file goes out per wake-up, so one fast reader does not keep the loop from the rest.
constexpr std::size_t file_slice = 4 * 1024 * 1024;
// Listener n is tagged listen_tag - n; connection ids count up from 1.
constexpr std::uint64_t listen_tag = ~0ull, signal_tag = 0;
// Sets how many tags below listen_tag are kept for listeners. run() tells listeners from
// connections by this range, so listen() must not hand out more.
constexpr std::uint64_t listeners_max = 16;

// Deadlines use the steady clock, so setting the system time neither expires connections nor
// prolongs them.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// A request goes head, body (if one is read), writing. From writing a connection returns to head
// when kept alive, goes to streaming for an event stream, or to lingering when the answer ends it.
enum class State { head, body, writing, streaming, lingering };

// Held by raw pointer in connections_ until close() moves it to graveyard_, where it is deleted.
// Only the id is handed outside, never the pointer, so a late caller finds nothing rather than
// freed memory.
struct HttpServer::Connection {
    ConnectionId id = 0;
    int fd = -1;
    int listener = 0;
    State state = State::head;
    // `peer_closed` means recv returned 0: the client sends no more but may still be reading its
    // answer. `close_after` makes queue_response end the connection whatever the client's headers
    // asked for.
    bool dead = false, peer_closed = false, keep_alive = true, close_after = false, head_only = false;
    // Both are now_ms() times. A deadline of 0 means none, and `last_write` is when bytes last
    // left, from which sweep() measures a stream's silence.
    std::int64_t deadline = 0, last_write = 0;
    // The epoll mask last registered by watch(); 0 means the socket has not been added to epoll
    // yet.
    std::uint32_t events = 0;
    std::string in;
    Request req;
    // The body being read: its length, or chunked framing read so far.
    bool chunked = false, need_crlf = false, in_trailers = false;
    // `chunk_left` counts the bytes still missing from the current chunk, so read_body can stop in
    // the middle of one and go on when more input arrives.
    std::uint64_t content_length = 0, chunk_left = 0;
    // The answer going out: `out` from `out_at`, then the file piece.
    std::string out;
    std::size_t out_at = 0;
    // An open descriptor owned by the connection: flush closes it after the last byte, or close()
    // does if the connection ends sooner.
    int file = -1;
    off_t file_offset = 0;
    std::uint64_t file_left = 0;
    bool stream = false;
    std::function<void()> on_close;

    bool pending() const { return out_at < out.size() || file_left > 0; }
};

HttpServer::HttpServer() { epoll_fd_ = epoll_create1(EPOLL_CLOEXEC); }

HttpServer::~HttpServer() {
    // Whoever a stream's on_close would tell may be gone already: the server goes last.
    std::vector<ConnectionId> ids;
    // close() erases from connections_, which would invalidate this loop's iterator, so the ids
    // are collected first and closed afterwards.
    for (auto& [id, c] : connections_) {
        c->on_close = nullptr;
        ids.push_back(id);
    }
    for (ConnectionId id : ids) close(id);
    for (Connection* c : graveyard_) delete c;
    for (int fd : listen_fds_) ::close(fd);
    if (signal_fd_ >= 0) ::close(signal_fd_);
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

int HttpServer::listen(const std::string& address, int port, std::string& error) {
    std::string host = address == "localhost" ? "127.0.0.1" : address;
    // Brackets are stripped because inet_pton takes a bare IPv6 literal: "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    // Both views share one buffer, and the family stored by the branch that parses decides how the
    // rest of the function reads it.
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v6;
    } else {
        error = "not an address";
        return -1;
    }
    if (listen_fds_.size() >= listeners_max) {
        error = "too many listeners";
        return -1;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 4096) != 0) {
        // errno is read before the descriptor is closed, since close may overwrite it.
        error = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    // Reads the address back because port 0 lets the kernel choose; the return value below is the
    // port really bound.
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    // The tag is taken before push_back, so it matches the index the descriptor is about to get:
    // with two listeners present, the third is tagged listen_tag - 2 and stored at index 2.
    epoll_event ev{EPOLLIN, {.u64 = listen_tag - listen_fds_.size()}};
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    listen_fds_.push_back(fd);
    return ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
}

void HttpServer::run() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // The signals must be blocked for signalfd to deliver them; otherwise their default action
    // would end the process before the loop saw them.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);  // sendfile to a closed socket would raise it
    signal_fd_ = signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
    epoll_event sev{EPOLLIN, {.u64 = signal_tag}};
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, signal_fd_, &sev);

    epoll_event events[256];
    std::int64_t last_sweep = now_ms();
    for (;;) {
        // The 250 ms limit wakes the loop even without traffic, so that sweep() still gets to run.
        // An interrupted wait returns -1 and the event loop below is simply skipped.
        const int n = epoll_wait(epoll_fd_, events, 256, 250);
        for (int i = 0; i < n; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            // Returns at once, leaving the remaining events of this batch unhandled; sockets and
            // descriptors are released by the destructor.
            if (tag == signal_tag) return;
            // With 16 as the limit, tags from listen_tag - 15 to listen_tag are listeners, and the
            // subtraction gives back an index from 0 to 15.
            if (tag > listen_tag - listeners_max) accept_all(listen_tag - tag);
            else on_event(tag, events[i].events);
        }
        // Freed only after the whole batch, when no on_event call can still hold a reference to
        // one of these.
        for (Connection* c : graveyard_) delete c;
        graveyard_.clear();
        if (now_ms() - last_sweep >= 250) {
            last_sweep = now_ms();
            sweep();
            for (Connection* c : graveyard_) delete c;
            graveyard_.clear();
        }
    }
}

// Accepts until the queue is empty, which shows as EAGAIN and ends in the plain return. A
// connection that was aborted while queued is skipped.
void HttpServer::accept_all(std::size_t listener) {
    for (;;) {
        const int fd = accept4(listen_fds_[listener], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: stop taking connections until the next sweep rather than spin on them.
                for (std::size_t i = 0; i < listen_fds_.size(); ++i) {
                    // With an empty mask the listener stays registered but reports no waiting
                    // clients, so sweep() can turn it on again with another MOD.
                    epoll_event ev{0, {.u64 = listen_tag - i}};
                    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, listen_fds_[i], &ev);
                }
                accept_paused_ = true;
            }
            return;
        }
        const int on = 1;
        // Small writes, such as stream events, go out at once instead of waiting for earlier data
        // to be acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto* c = new Connection;
        c->id = next_id_++;
        c->fd = fd;
        c->listener = static_cast<int>(listener);
        c->deadline = now_ms() + header_timeout_ms;
        connections_[c->id] = c;
        watch(*c);
    }
}

void HttpServer::on_event(ConnectionId id, std::uint32_t events) {
    auto it = connections_.find(id);
    // An earlier event in the same batch may have closed this connection. Ids are not reused,
    // whereas the descriptor number may already belong to a newly accepted client.
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    if (events & (EPOLLHUP | EPOLLERR)) return close(id);
    if (events & (EPOLLIN | EPOLLRDHUP)) read_input(c);
    // read_input may have closed the connection; the object is still readable because it waits in
    // the graveyard.
    if (!c.dead && (events & EPOLLOUT)) {
        flush(c);
        if (!c.dead) advance(c);
    }
}

void HttpServer::read_input(Connection& c) {
    char buffer[16 * 1024];
    // At most 1 MiB a wake-up, so that a client sending without end does not keep the loop to itself.
    for (int reads = 0; reads < 64; ++reads) {
        // Input beyond what the current step can use is left in the socket.
        if ((c.state == State::head || c.state == State::body) && c.in.size() > head_cap + 8 * body_cap_ + 4096) break;
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (c.state == State::head || c.state == State::body) c.in.append(buffer, static_cast<std::size_t>(n));
            continue;  // a stream's or a lingering connection's input is dropped
        }
        if (n == 0) c.peer_closed = true;
        else if (errno == EINTR) continue;
        else if (errno != EAGAIN && errno != EWOULDBLOCK) return close(c.id);
        break;
    }
    // For a stream, the client closing its sending side counts as leaving. In the writing state it
    // does not, so a client that half-closes after its request still gets the answer.
    if (c.peer_closed && (c.state == State::streaming || c.state == State::lingering)) return close(c.id);
    advance(c);
}

// Repeats steps until one cannot move, so several requests that arrived together are answered in
// order from `in` without a new read event. Ends by updating the epoll mask for the state it
// stopped in.
void HttpServer::advance(Connection& c) {
    for (;;) {
        if (c.dead) return;
        bool moved = false;
        switch (c.state) {
            case State::head: moved = parse_head(c); break;
            case State::body: moved = read_body(c); break;
            case State::writing:
                flush(c);
                moved = !c.dead && c.state != State::writing;
                break;
            default: break;
        }
        if (!moved) break;
    }
    if (c.dead) return;
    // Nothing more will come: a request still incomplete never will be.
    if (c.peer_closed && (c.state == State::head || c.state == State::body)) return close(c.id);
    watch(c);
}

bool HttpServer::parse_head(Connection& c) {
    // Empty lines before a request are allowed (and ignored).
    std::size_t start = 0;
    while (c.in.compare(start, 2, "\r\n") == 0) start += 2;
    if (start) c.in.erase(0, start);
    if (c.in.empty()) return false;
    // Cleared before anything can fail, or an error answer to this request would lose its text
    // because the one before it was a HEAD.
    c.head_only = false;
    const std::size_t end = c.in.find("\r\n\r\n");
    // Returning true after queueing the 431 makes advance go on to send it; false means wait for
    // more input.
    if (end == std::string::npos) {
        if (c.in.size() > head_cap) answer_now(c, 431, "request head too large");
        return c.in.size() > head_cap;
    }
    if (end > head_cap) {
        answer_now(c, 431, "request head too large");
        return true;
    }
    const std::string head = c.in.substr(0, end);
    // Bytes after the blank line stay in `in`: they are the body or the next request.
    c.in.erase(0, end + 4);
    c.req = Request{};
    c.req.listener = c.listener;
    std::size_t line_end = head.find("\r\n");
    const std::string_view line = std::string_view(head).substr(0, line_end);
    // The first and last spaces bound the target, so "GET /a b HTTP/1.1" gives the target "/a b",
    // which the check for spaces then refuses. A line with a single space has sp1 equal to sp2 and
    // fails here.
    const auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) {
        answer_now(c, 400, "bad request line");
        return true;
    }
    c.req.method = std::string(line.substr(0, sp1));
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1), version = line.substr(sp2 + 1);
    if (c.req.method.empty() || !std::all_of(c.req.method.begin(), c.req.method.end(), token_char) ||
        target.empty() || target[0] != '/' || target.find(' ') != std::string_view::npos) {
        answer_now(c, 400, "bad request line");
        return true;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        answer_now(c, 505, "HTTP/1.0 or HTTP/1.1 only");
        return true;
    }
    const auto question = target.find('?');
    if (question != std::string_view::npos) c.req.query = std::string(target.substr(question + 1));
    // The path is cut at "?" before decoding, so an encoded %3F stays part of the path. A decoded
    // NUL is refused because it would cut the path short wherever it is used as a C string.
    if (!percent_decode(target.substr(0, question), c.req.path, false) ||
        c.req.path.find('\0') != std::string::npos) {
        answer_now(c, 400, "bad path");
        return true;
    }
    while (line_end != std::string::npos) {
        const std::size_t from = line_end + 2;
        line_end = head.find("\r\n", from);
        // On the last field line_end is npos, and substr clamps the resulting huge length to the
        // end of the head.
        const std::string_view field = std::string_view(head).substr(from, line_end - from);
        const auto colon = field.find(':');
        if (colon == 0 || colon == std::string_view::npos ||
            !std::all_of(field.begin(), field.begin() + static_cast<long>(colon), token_char)) {
            answer_now(c, 400, "bad header field");  // folded lines included
            return true;
        }
        if (c.req.headers.size() == max_headers) {
            answer_now(c, 431, "too many header fields");
            return true;
        }
        c.req.headers.emplace_back(lower(field.substr(0, colon)), std::string(trim_ows(field.substr(colon + 1))));
    }

    const std::string connection = c.req.header("connection");
    // HTTP/1.1 connections stay open unless the client says close; HTTP/1.0 ones close unless it
    // says keep-alive.
    c.keep_alive = version == "HTTP/1.1" ? !lists(connection, "close") : lists(connection, "keep-alive");
    c.head_only = c.req.method == "HEAD";
    c.chunked = false;
    c.content_length = 0;
    std::string length_text;
    for (const auto& [name, value] : c.req.headers) {
        if (name == "content-length") {
            // Repeated lengths pass only when their text is identical: "5" twice is accepted, "5"
            // and "05" are not.
            if (!length_text.empty() && length_text != value) {
                answer_now(c, 400, "conflicting lengths");
                return true;
            }
            length_text = value;
        }
    }
    if (c.req.has_header("transfer-encoding")) {
        // A length next to a chunked coding would leave two answers to where the body ends, so
        // that is a 400; a coding other than plain chunked is a 501.
        if (!length_text.empty() || !iequals(c.req.header("transfer-encoding"), "chunked")) {
            answer_now(c, length_text.empty() ? 501 : 400, "only a chunked transfer coding, without a length");
            return true;
        }
        c.chunked = true;
    }
    bool too_long = false;
    if (!length_text.empty()) {
        const auto r = std::from_chars(length_text.data(), length_text.data() + length_text.size(), c.content_length);
        // A length of digits alone that overflows 64 bits is well formed but too large, so it is
        // remembered for the 413 below, not refused as a bad length. from_chars leaves
        // content_length at 0 then, hence the separate flag.
        too_long = r.ec == std::errc::result_out_of_range &&
                   std::all_of(length_text.begin(), length_text.end(), [](char d) { return d >= '0' && d <= '9'; });
        if (!too_long && (r.ec != std::errc() || r.ptr != length_text.data() + length_text.size())) {
            answer_now(c, 400, "bad length");
            return true;
        }
    }
    const bool has_body = c.chunked || c.content_length > 0 || too_long;
    if (!has_body) {
        dispatch(c);
        return true;
    }
    if (!wants_body_ || !wants_body_(c.req)) {
        // Answered as if it had none; the body is never read, so the connection ends with the answer.
        c.close_after = true;
        dispatch(c);
        return true;
    }
    // Comes before the 100 Continue, so a client waiting for permission gets the refusal without
    // having sent its body.
    if (too_long || c.content_length > body_cap_) {
        answer_now(c, 413, "the body is over the server's limit");
        return true;
    }
    if (lists(c.req.header("expect"), "100-continue")) {
        static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] auto sent = ::send(c.fd, cont, sizeof cont - 1, MSG_NOSIGNAL);
    }
    c.state = State::body;
    c.need_crlf = c.in_trailers = false;
    c.chunk_left = 0;
    c.deadline = now_ms() + body_timeout_ms;
    return true;
}

bool HttpServer::read_body(Connection& c) {
    if (!c.chunked) {
        // The whole body is awaited in `in`. read_input's buffer limit is above body_cap_, and the
        // length was checked against that cap, so the buffer can hold it.
        if (c.in.size() < c.content_length) return false;
        c.req.body = c.in.substr(0, c.content_length);
        c.in.erase(0, c.content_length);
        dispatch(c);
        return true;
    }
    std::size_t at = 0;
    // Drops what has been decoded and reports that more input is needed. The progress inside the
    // framing lives in chunk_left, need_crlf and in_trailers, so the next call resumes from there.
    auto consumed = [&] {
        c.in.erase(0, at);
        return false;
    };
    for (;;) {
        // For "5\r\nhello\r\n0\r\n\r\n", the line "5" sets chunk_left to 5, this block takes
        // "hello", need_crlf skips the line break, "0" turns on in_trailers and the empty line
        // dispatches the request.
        if (c.chunk_left > 0) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(c.chunk_left, c.in.size() - at));
            c.req.body.append(c.in, at, take);
            at += take;
            c.chunk_left -= take;
            if (c.chunk_left > 0) return consumed();
            c.need_crlf = true;
        }
        if (c.need_crlf) {
            if (c.in.size() - at < 2) return consumed();
            if (c.in.compare(at, 2, "\r\n") != 0) {
                answer_now(c, 400, "bad chunk");
                return true;
            }
            at += 2;
            c.need_crlf = false;
        }
        const std::size_t eol = c.in.find("\r\n", at);
        if (eol == std::string::npos) {
            // A size or trailer line may not grow without end while its line break is awaited.
            if (c.in.size() - at > 4096) {
                answer_now(c, 400, "bad chunk");
                return true;
            }
            return consumed();
        }
        const std::string_view line = std::string_view(c.in).substr(at, eol - at);
        at = eol + 2;
        if (c.in_trailers) {
            // Trailer fields are read past and dropped; only the empty line after them ends the
            // request.
            if (!line.empty()) continue;
            c.in.erase(0, at);
            dispatch(c);
            return true;
        }
        // Anything after ";" is a chunk extension and is ignored: "1a;x=y" is a chunk of 26 bytes.
        const std::string_view digits = trim_ows(line.substr(0, line.find(';')));
        std::uint64_t size = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
        if (r.ec == std::errc::result_out_of_range) {
            answer_now(c, 413, "the body is over the server's limit");
            return true;
        }
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
            answer_now(c, 400, "bad chunk");
            return true;
        }
        if (size == 0) {
            c.in_trailers = true;
            continue;
        }
        if (c.req.body.size() + size > body_cap_) {
            answer_now(c, 413, "the body is over the server's limit");
            return true;
        }
        c.chunk_left = size;
    }
}

// Used for requests refused before the handler is asked. The connection ends with the answer,
// because the rest of the input may no longer line up with the start of a request.
void HttpServer::answer_now(Connection& c, int status, const char* text) {
    c.close_after = true;
    Response res;
    res.text(status, std::string(text) + "\n");
    queue_response(c, res);
}

void HttpServer::dispatch(Connection& c) {
    Response res;
    try {
        // The handler may keep the id to write to the stream later. A write() to it from inside
        // this call returns false, since `stream` is set only when the response is queued.
        if (handler_) handler_(c.req, res, c.id);
        else res.text(404, "not found\n");
    } catch (const std::exception& e) {
        // One request's failure (a file system error, say) is that request's answer, not the server's end.
        std::cerr << "quillmoor-content: " << c.req.method << " " << c.req.path << ": " << e.what() << '\n';
        // The exception skips the hand-over of the descriptor to the connection, so it is closed
        // here before the response is replaced.
        if (res.file >= 0) ::close(res.file);
        res = Response{};
        res.text(500, "internal error\n");
        c.close_after = true;
    }
    queue_response(c, res);
}

void HttpServer::queue_response(Connection& c, Response& res) {
    // A HEAD request never becomes a stream, so on_close runs right away and whoever registered
    // the stream can let go of it.
    if (c.head_only && res.stream) {
        res.stream = false;
        if (res.on_close) res.on_close();
        res.on_close = nullptr;
    }
    // A header set by the handler wins over the default of the same name.
    for (const auto& [name, value] : default_headers_)
        if (!res.has_header(name)) res.headers.emplace_back(name, value);
    const bool ends = c.close_after || !c.keep_alive || res.stream;
    std::string& out = c.out;
    out.clear();
    c.out_at = 0;
    out += "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
    // HEAD answers also carry this length, that of the body a GET would have had, though no body
    // follows.
    const std::uint64_t length = res.file >= 0 ? res.file_length : res.body.size();
    if (res.stream) out += "Transfer-Encoding: chunked\r\n";
    else if (res.status != 304) out += "Content-Length: " + std::to_string(length) + "\r\n";
    if (ends) out += "Connection: close\r\n";
    else if (!lists(c.req.header("connection"), "close") && c.req.has_header("connection") &&
             lists(c.req.header("connection"), "keep-alive"))
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    c.keep_alive = !ends;
    if (res.stream) {
        c.stream = true;
        c.on_close = std::move(res.on_close);
        // An empty body must not be framed, because a chunk of size 0 marks the end of a chunked
        // answer. The size goes out in hexadecimal: 300 bytes are announced as "12c".
        if (!res.body.empty()) {
            char size[20];
            const auto e = std::to_chars(size, size + sizeof size, res.body.size(), 16).ptr;
            out.append(size, e).append("\r\n").append(res.body).append("\r\n");
        }
    } else if (!c.head_only && res.status != 304) {
        if (res.file >= 0) {
            c.file = res.file;
            c.file_offset = static_cast<off_t>(res.file_offset);
            c.file_left = res.file_length;
            res.file = -1;
        } else {
            out += res.body;
        }
    }
    // Reached with an open file only when it was not handed to the connection: for HEAD, a 304 or
    // a stream.
    if (res.file >= 0) ::close(res.file);
    // Nothing is sent here; the advance loop sees the new state and calls flush.
    c.state = State::writing;
    c.deadline = now_ms() + write_timeout_ms;
}

bool HttpServer::write(ConnectionId id, std::string_view data) {
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second->stream || data.empty()) return false;
    Connection& c = *it->second;
    if (c.out.size() - c.out_at > stream_backlog_cap) {
        close(id);  // a reader this far behind starts over (and asks for what it missed)
        return false;
    }
    char size[20];
    const auto e = std::to_chars(size, size + sizeof size, data.size(), 16).ptr;
    c.out.append(size, e).append("\r\n").append(data).append("\r\n");
    // While the head is still going out the chunk is only queued behind it, and the writing state
    // sends both in order.
    if (c.state == State::streaming) {
        flush(c);
        if (!c.dead) watch(c);
    }
    return !c.dead;
}

// Sends as much as the socket takes, first `out` and then the file. It may close the connection,
// so callers check `dead` before touching the socket again.
void HttpServer::flush(Connection& c) {
    bool progress = false;
    while (c.out_at < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.out_at, c.out.size() - c.out_at, MSG_NOSIGNAL);
        if (n > 0) {
            c.out_at += static_cast<std::size_t>(n);
            progress = true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return close(c.id);
        }
    }
    if (c.out_at == c.out.size()) {
        c.out.clear();
        c.out_at = 0;
        // Gives back the memory of a large answer, which an idle connection would otherwise hold
        // on to.
        if (c.out.capacity() > 64 * 1024) c.out.shrink_to_fit();
        std::size_t sent_now = 0;
        while (c.file_left > 0 && sent_now < file_slice) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(c.file_left, 1 << 20));
            const ssize_t n = ::sendfile(c.fd, c.file, &c.file_offset, piece);
            if (n > 0) {
                c.file_left -= static_cast<std::uint64_t>(n);
                sent_now += static_cast<std::size_t>(n);
                progress = true;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                return close(c.id);  // the file got shorter than the length promised, or the peer left
            }
        }
        if (c.file_left == 0 && c.file >= 0) {
            ::close(c.file);
            c.file = -1;
        }
    }
    const std::int64_t now = now_ms();
    if (progress) {
        c.last_write = now;
        c.deadline = now + write_timeout_ms;
    }
    // A stream with nothing left to send has no deadline and may stay idle for as long as the
    // client does.
    if (c.state == State::streaming && !c.pending()) c.deadline = 0;
    if (c.state == State::writing && !c.pending()) finish_response(c);
}

void HttpServer::finish_response(Connection& c) {
    if (c.stream) {
        c.state = State::streaming;
        c.deadline = 0;
        if (c.peer_closed) close(c.id);
        return;
    }
    // After the shutdown the client sees the end of the answer, while its remaining input is still
    // read and dropped until it closes or the linger time ends. If it has already closed, there is
    // nothing to wait for.
    if (!c.keep_alive) {
        if (c.peer_closed) return close(c.id);
        ::shutdown(c.fd, SHUT_WR);
        c.state = State::lingering;
        c.in.clear();
        c.in.shrink_to_fit();
        c.deadline = now_ms() + linger_ms;
        return;
    }
    // Starts afresh for the next request but leaves `in` alone, as it may already hold that
    // request.
    c.req = Request{};
    c.close_after = false;
    c.state = State::head;
    c.deadline = now_ms() + header_timeout_ms;
}

void HttpServer::watch(Connection& c) {
    std::uint32_t want = 0;
    // Input is not watched while an answer goes out, so a client that keeps sending fills its
    // socket buffer instead of this server's memory.
    if (!c.peer_closed && c.state != State::writing) want |= EPOLLIN | EPOLLRDHUP;
    if (c.state == State::writing || (c.state == State::streaming && c.pending())) want |= EPOLLOUT;
    if (want == c.events && c.events != 0) return;
    epoll_event ev{want, {.u64 = c.id}};
    epoll_ctl(epoll_fd_, c.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &ev);
    // EPOLLERR stands in for an empty mask, since 0 would make the next call try to add the socket
    // a second time. The kernel reports errors and hang-ups whether asked to or not.
    c.events = want == 0 ? EPOLLERR : want;  // registered even when it waits for nothing
}

void HttpServer::close(ConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection* c = it->second;
    // Erased before on_close runs, so a callback that calls write() with this id gets false and a
    // second close() does nothing.
    connections_.erase(it);
    c->dead = true;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c->fd, nullptr);
    ::close(c->fd);
    if (c->file >= 0) ::close(c->file);
    graveyard_.push_back(c);
    if (c->on_close) {
        // Moved out before the call, so the callback runs at most once even if it comes back into
        // the server.
        auto done = std::move(c->on_close);
        c->on_close = nullptr;
        done();
    }
}

void HttpServer::sweep() {
    const std::int64_t now = now_ms();
    if (accept_paused_) {
        // Listeners paused for lack of descriptors are tried again here; if there are still none,
        // accept_all pauses them once more.
        for (std::size_t i = 0; i < listen_fds_.size(); ++i) {
            epoll_event ev{EPOLLIN, {.u64 = listen_tag - i}};
            epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, listen_fds_[i], &ev);
        }
        accept_paused_ = false;
    }
    // Ids are collected first because close() and write() can both erase from the map. One that
    // vanishes in between, through some on_close, is ignored by both.
    std::vector<ConnectionId> expired, quiet;
    for (const auto& [id, c] : connections_) {
        if (c->deadline != 0 && now >= c->deadline) expired.push_back(id);
        else if (c->state == State::streaming && keep_alive_ms_ > 0 && now - c->last_write >= keep_alive_ms_)
            quiet.push_back(id);
    }
    for (ConnectionId id : expired) close(id);
    // A successful write moves `last_write`, so the next keep-alive comes a full quiet period
    // later.
    for (ConnectionId id : quiet) write(id, keep_alive_text_);
}
