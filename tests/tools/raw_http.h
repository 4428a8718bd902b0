// HTTP spoken byte for byte to a server on this machine's loopback address, for tests that need what a client
// library would not send (half a header, a body larger than memory, two thousand ranges) or need many
// connections held open at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace qm::test {

class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends all of `data`, waiting at most `timeout_ms` for room; false when the peer is gone or it timed out.
    bool send(const std::string& data, int timeout_ms = 10000) {
        std::size_t at = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (at < data.size()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 100) < 0) return false;
            if (p.revents & (POLLERR | POLLHUP)) return false;
            if (p.revents & POLLOUT) {
                const ssize_t n = ::send(fd_, data.data() + at, data.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN) return false;
                if (n > 0) at += static_cast<std::size_t>(n);
            }
            if (std::chrono::steady_clock::now() > until) return false;
        }
        return true;
    }

    // Reads what has come within `timeout_ms` (at most `limit` bytes); `closed` tells whether the peer ended.
    std::string read_some(int timeout_ms, std::size_t limit = 1 << 20) {
        std::string out;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return out;
        char buffer[64 * 1024];
        const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, limit), MSG_DONTWAIT);
        if (n > 0) out.assign(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
        return out;
    }
    bool closed() const { return closed_; }

    // Reads until `text` has come (true) or `timeout_ms` passed; what came is kept in `seen`.
    bool read_until(const std::string& text, int timeout_ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (seen.find(text) == std::string::npos) {
            if (closed_ || std::chrono::steady_clock::now() > until) return false;
            seen += read_some(100);
        }
        return true;
    }

    std::string seen;

private:
    int fd_ = -1;
    bool closed_ = false;
};

struct RawAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One request on a fresh connection, read to its end (its Content-Length, or the connection's close).
inline RawAnswer raw_request(int port, const std::string& request, int timeout_ms = 20000) {
    RawAnswer answer;
    RawConnection c(port);
    if (!c.open() || !c.send(request)) return answer;
    if (!c.read_until("\r\n\r\n", timeout_ms)) return answer;
    const std::size_t end = c.seen.find("\r\n\r\n");
    const std::string head = c.seen.substr(0, end);
    std::string body = c.seen.substr(end + 4);
    answer.status = std::atoi(head.substr(9, 3).c_str());
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        at = next;
    }
    const bool head_only = request.rfind("HEAD ", 0) == 0 || answer.status == 304;
    const auto length = answer.headers.find("content-length");
    const std::size_t want = head_only ? 0
                             : length != answer.headers.end() ? std::stoull(length->second)
                                                              : std::string::npos;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (body.size() < want && !c.closed() && std::chrono::steady_clock::now() < until) body += c.read_some(100);
    answer.body = body;
    return answer;
}

// The resident memory of process `pid` in KiB (VmRSS), or -1.
inline long resident_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// As many descriptors as this process may have (a crowd test holds hundreds of connections).
inline void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace qm::test
