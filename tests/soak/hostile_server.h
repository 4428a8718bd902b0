// A loopback HTTP server that misbehaves on purpose: each path gets a behaviour that writes whatever bytes it
// likes to the raw socket (a garbage status line, a body longer or shorter than announced, a reset, a stall,
// an endless body). One thread per connection; everything stops in the destructor.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qm::test {

class HostileServer {
public:
    class Connection {
    public:
        Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
        // False once the peer has gone (or the server stops).
        bool send(std::string_view bytes);
        // A status line, the given headers and "Connection: close", then the blank line.
        bool send_head(const std::string& status_line, const std::string& headers = "");
        // Closes with a reset instead of an orderly end.
        void reset();
        // Waits until the peer closes, the server stops or `max_ms` passed.
        void hold(int max_ms = 60000);

    private:
        int fd_;
        const std::atomic<bool>& stopping_;
    };
    using Behaviour = std::function<void(Connection&)>;

    HostileServer();
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string url(const std::string& path) const;
    void on(const std::string& path, Behaviour behaviour);
    // A plain 200 answer with a correct Content-Length.
    void serve(const std::string& path, std::string body);

private:
    void accept_loop();
    void handle(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, Behaviour> routes_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace qm::test
