/*
 * Answers HTTP requests from a table of handlers that a test can change while the server runs. One
 * catch-all route counts the request, looks up its path and calls the handler on a server thread;
 * the other route methods wrap their behaviour in such a handler. One mutex guards the table, the
 * counters and the flags. Answers that stall wait in hold(), which release() and the destructor
 * wake through the condition variable.
 */
#include "support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// No held answer outlives this, even if a test forgets to release it.
constexpr auto longest_hold = 30s;

}  // namespace

TestServer::TestServer() {
    server_.set_keep_alive_timeout(1);  // so that stop() is not kept waiting on idle connections
    server_.set_tcp_nodelay(true);      // headers and body go out in separate writes: no delayed-ack pause
    // The handler is copied under the lock and called after it is dropped. Handlers may take the
    // same mutex themselves, and a stalled one would otherwise block other requests and release().
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            ++hits_[request.path];
            const auto it = routes_.find(request.path);
            if (it != routes_.end()) handler = it->second;
        }
        if (!handler) {
            response.status = 404;
            response.set_content("no route", "text/plain");
            return;
        }
        handler(request, response);
    });
    // Binding happens here rather than on the thread, so the port is known and url() works as soon
    // as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        ADD_FAILURE() << "the test server cannot listen on 127.0.0.1";
        return;
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and the join below would never end.
    if (!wait_until([this] { return server_.is_running(); })) ADD_FAILURE() << "the test server did not start";
}

TestServer::~TestServer() {
    {
        std::lock_guard lock(mutex_);
        // Set before stop(), because the join waits for answers in progress: a held one would
        // otherwise delay it until longest_hold runs out.
        stopping_ = true;
    }
    changed_.notify_all();
    // There is no thread to join when binding failed in the constructor.
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::string TestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::handle(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

void TestServer::serve(const std::string& path, std::string body, std::string content_type) {
    handle(path, [body = std::move(body), content_type = std::move(content_type)](const httplib::Request&,
                                                                                   httplib::Response& response) {
        response.set_content(body, content_type.c_str());
    });
}

void TestServer::serve_droppable(const std::string& path, std::string body, std::string etag, int drops,
                                 std::size_t cut) {
    // The counter sits behind a shared_ptr because the handler is copied for each request, and the
    // copies must count down together. An atomic could not be copied in any case.
    auto left = std::make_shared<std::atomic<int>>(drops);
    handle(path, [=, this](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex_);
            ranges_[path].emplace_back(request.get_header_value("Range"), request.get_header_value("If-Range"));
        }
        if (!etag.empty()) response.set_header("ETag", etag);
        // fetch_sub returns the value before the subtraction: with `drops` 1 the first request
        // sees 1 and is cut, the second sees 0 and is served whole.
        const bool drop = left->fetch_sub(1) > 0;
        response.set_content_provider(
            body.size(), "application/zip",
            [body, drop, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Offsets count from the start of the body, also for a range. With `cut` 100 and a
                // body of 250, a dropped answer sends bytes 0 to 99, then returns false at offset
                // 100, which ends the connection short of the announced length. A dropped request
                // that resumes at 100 or later gets no body bytes.
                if (drop && offset >= cut) return false;
                const std::size_t end = drop ? std::min(offset + length, cut) : offset + length;
                sink.write(body.data() + offset, end - offset);
                return true;
            });
    });
}

std::vector<std::pair<std::string, std::string>> TestServer::ranges(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = ranges_.find(path);
    return it == ranges_.end() ? std::vector<std::pair<std::string, std::string>>{} : it->second;
}

void TestServer::answer_status(const std::string& path, int status, std::string body) {
    handle(path, [status, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "text/plain");
    });
}

void TestServer::stall(const std::string& path, std::string body, std::size_t sent) {
    handle(path, [this, body = std::move(body), sent](const httplib::Request&, httplib::Response& response) {
        const std::size_t head = std::min(sent, body.size());
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [this, body, head](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first call sends the head in one piece. The server then asks again with the
                // offset at `head`, and that call waits in hold() before sending the rest.
                if (offset < head) return sink.write(body.data() + offset, head - offset);
                if (!hold([&sink] { return sink.is_writable(); })) return false;
                return sink.write(body.data() + offset, body.size() - offset);
            });
    });
}

void TestServer::stall_before_headers(const std::string& path, std::string body) {
    handle(path, [this, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
        // No check for a lost client is made here, so these waits do not add to disconnects(). If
        // the server stops or the wait runs out first, the answer is a 503.
        if (!hold([] { return true; })) {
            response.status = 503;
            return;
        }
        response.set_content(body, "application/octet-stream");
    });
}

void TestServer::release() {
    {
        std::lock_guard lock(mutex_);
        // The flag is not reset, so later calls to hold() return true at once.
        released_ = true;
    }
    changed_.notify_all();
}

bool TestServer::hold(const std::function<bool()>& client_alive) {
    const auto give_up = std::chrono::steady_clock::now() + longest_hold;
    std::unique_lock lock(mutex_);
    while (!released_ && !stopping_) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        // The short timeout is there to look at the client regularly, since a closed connection
        // does not signal the condition variable.
        changed_.wait_for(lock, 10ms);
        // The check runs unlocked so that other requests and release() are not held up by it. The
        // loop tests the flags again once the lock is back.
        lock.unlock();
        const bool alive = client_alive();
        lock.lock();
        if (!alive) {
            ++disconnects_;
            return false;
        }
    }
    // False when the server is stopping without a release, so the held content is not sent.
    return released_;
}

int TestServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

int TestServer::disconnects() const {
    std::lock_guard lock(mutex_);
    return disconnects_;
}

// The condition is called without the mutex, so it may use hits() or disconnects(), which lock it.
// It is tested before the time, so even a `max_ms` of 0 tests it once.
bool TestServer::wait_until(const std::function<bool()>& condition, int max_ms) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

int closed_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free number, which getsockname then reads back. The socket
    // is bound but does not listen.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    // Still -1 if bind or getsockname failed.
    return port;
}

}  // namespace qm::test
