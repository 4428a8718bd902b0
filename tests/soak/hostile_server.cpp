/*
 * An acceptor thread polls the listening socket and gives each accepted connection a thread of its
 * own. That thread reads the request head, looks the path up in routes_, runs the behaviour found
 * or answers 404, and closes the socket. mutex_ guards routes_ and the growth of connections_, so
 * routes can be added while requests run. The polling loops wake at least every 50 ms to look at
 * stopping_, which the destructor sets before it joins.
 */
#include "soak/hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace qm::test {

bool HostileServer::Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (stopping_) return false;
        // The kernel may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL,
        // writing to a peer that has gone would raise SIGPIPE and end the whole test process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool HostileServer::Connection::send_head(const std::string& status_line, const std::string& headers) {
    return send(status_line + "\r\n" + headers + "Connection: close\r\n\r\n");
}

void HostileServer::Connection::reset() {
    // Lingering for zero seconds makes the later close in handle() drop unsent data and abort the
    // connection. The descriptor stays open here, so handle() remains its one closer.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::shutdown(fd_, SHUT_RDWR);
}

void HostileServer::Connection::hold(int max_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char c[256];
            if (::recv(fd_, c, sizeof c, 0) <= 0) return;  // the peer closed
        }
    }
}

HostileServer::HostileServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the kernel picks a free one; getsockname reads it back for url().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("hostile server: cannot listen on the loopback");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

HostileServer::~HostileServer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_fd_);
    // With the acceptor joined, nothing appends to connections_ any more, so this walk needs no
    // lock.
    for (auto& t : connections_) t.join();
}

std::string HostileServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HostileServer::on(const std::string& path, Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(behaviour);
}

void HostileServer::serve(const std::string& path, std::string body) {
    on(path, [body = std::move(body)](Connection& c) {
        if (c.send_head("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n")) c.send(body);
    });
}

void HostileServer::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] { handle(fd); });
    }
}

void HostileServer::handle(int fd) {
    std::string request;
    char buffer[4096];
    // A head may arrive in pieces, so reading goes on until its blank line, the size limit, a
    // closed peer or a stop.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !stopping_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // "GET /path HTTP/1.1"
    const auto first = request.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4.
    // With a space missing, the path is empty.
    const auto second = first == std::string::npos ? first : request.find(' ', first + 1);
    const std::string path = second == std::string::npos ? "" : request.substr(first + 1, second - first - 1);
    // Copied out under the lock and run after it, so a stalling behaviour does not block on() or
    // other connections.
    Behaviour behaviour;
    {
        std::lock_guard lock(mutex_);
        auto it = routes_.find(path);
        if (it != routes_.end()) behaviour = it->second;
    }
    Connection c(fd, stopping_);
    if (behaviour)
        behaviour(c);
    else
        c.send_head("HTTP/1.1 404 Not Found", "Content-Length: 0\r\n");
    ::close(fd);
}

}  // namespace qm::test
