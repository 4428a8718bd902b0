// A player's GET beside a crowd, against any server that speaks the hub's push paths (the content server, or
// nginx with its push module): STREAMS open event streams (GET /push/ID/events) and SLOW clients that send
// half a header and stall (one that the server lets go is opened again), then SAMPLES player GETs of PATH,
// each on a fresh connection, one after another. Prints the GET's latency (p50, p99, max) and, given the
// server's PID, its resident memory per stream (the growth while the streams opened, over their number).
//
//   bench_content --base http://127.0.0.1:PORT [--streams N] [--slow N] [--samples N] [--path PATH]
//                 [--app-id ID] [--pid PID]
//
// Loopback addresses only: the crowd is this machine's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
    std::string host = "127.0.0.1";
    int port = 0;
};

bool parse_base(const std::string& base, Target& t) {
    if (base.rfind("http://", 0) != 0) return false;
    std::string rest = base.substr(7);
    rest = rest.substr(0, rest.find('/'));
    const auto colon = rest.rfind(':');
    t.host = colon == std::string::npos ? rest : rest.substr(0, colon);
    t.port = colon == std::string::npos ? 80 : std::atoi(rest.c_str() + colon + 1);
    if (t.host == "localhost") t.host = "127.0.0.1";
    in_addr a{};
    // The crowd goes to this machine only.
    return inet_pton(AF_INET, t.host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127 && t.port > 0;
}

int connect_to(const Target& t) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(t.port));
    inet_pton(AF_INET, t.host.c_str(), &to.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool send_all(int fd, const std::string& data) {
    std::size_t at = 0;
    while (at < data.size()) {
        const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

long resident_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The crowd: its sockets read (and dropped) on a thread of their own; a slow client the server closes is
// opened again.
class Crowd {
public:
    Crowd(Target t, std::string stream_request, std::string slow_request)
        : target_(std::move(t)), stream_request_(std::move(stream_request)), slow_request_(std::move(slow_request)) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        thread_ = std::thread([this] { loop(); });
    }
    ~Crowd() {
        stop_ = true;
        thread_.join();
        for (auto& [fd, kind] : kinds_) ::close(fd);
        ::close(epoll_);
    }
    bool open(bool stream) {
        const int fd = connect_to(target_);
        if (fd < 0 || !send_all(fd, stream ? stream_request_ : slow_request_)) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            kinds_[fd] = stream ? 's' : 'w';
        }
        epoll_event ev{EPOLLIN | EPOLLRDHUP, {.fd = fd}};
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
        return true;
    }
    int streams_answered() const { return answered_; }
    int streams_lost() const { return lost_; }
    int slow_reopened() const { return reopened_; }

private:
    void loop() {
        epoll_event events[256];
        char buffer[16 * 1024];
        while (!stop_) {
            const int n = epoll_wait(epoll_, events, 256, 100);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                char kind;
                {
                    std::lock_guard lock(mutex_);
                    kind = kinds_[fd];
                }
                if (got > 0) {
                    if (kind == 's' && !seen_[fd] && std::string_view(buffer, static_cast<std::size_t>(got)).find(" 200 ") !=
                                                         std::string_view::npos) {
                        seen_[fd] = true;
                        ++answered_;
                    }
                    continue;
                }
                if (got < 0 && errno == EAGAIN) continue;
                epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
                {
                    std::lock_guard lock(mutex_);
                    kinds_.erase(fd);  // before the close: the number may be taken again at once
                }
                seen_.erase(fd);
                ::close(fd);
                if (kind == 's') ++lost_;
                if (kind == 'w' && open(false)) ++reopened_;
            }
        }
    }

    Target target_;
    std::string stream_request_, slow_request_;
    int epoll_ = -1;
    std::mutex mutex_;
    std::unordered_map<int, char> kinds_;
    std::unordered_map<int, bool> seen_;
    std::atomic<int> answered_{0}, lost_{0}, reopened_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One player's GET on a fresh connection, read to its end; seconds, or a negative number when it failed.
double player_get(const Target& t, const std::string& request) {
    const auto start = Clock::now();
    const int fd = connect_to(t);
    if (fd < 0 || !send_all(fd, request)) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    std::string got;
    char buffer[16 * 1024];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (got.rfind("HTTP/1.1 200", 0) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string base, path = "/remote-config.json", app_id = "bench-crowd";
    int streams = 10000, slow = 500, samples = 200, pid = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--base") base = v;
        else if (a == "--streams") streams = std::atoi(v.c_str());
        else if (a == "--slow") slow = std::atoi(v.c_str());
        else if (a == "--samples") samples = std::max(1, std::atoi(v.c_str()));
        else if (a == "--path") path = v;
        else if (a == "--app-id") app_id = v;
        else if (a == "--pid") pid = std::atoi(v.c_str());
    }
    Target target;
    if (!parse_base(base, target)) {
        std::fprintf(stderr, "usage: bench_content --base http://127.x.x.x:PORT [--streams N] [--slow N] "
                             "[--samples N] [--path PATH] [--app-id ID] [--pid PID]\n");
        return 2;
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const std::string host = "Host: " + target.host + ":" + std::to_string(target.port) + "\r\n";
    Crowd crowd(target, "GET /push/" + app_id + "/events HTTP/1.1\r\n" + host + "Accept: text/event-stream\r\n\r\n",
                "GET " + path + " HTTP/1.1\r\n" + host + "User-Ag");
    const long idle_kib = pid > 0 ? resident_kib(pid) : -1;
    int opened = 0;
    for (int i = 0; i < streams; ++i) opened += crowd.open(true) ? 1 : 0;
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (crowd.streams_answered() < opened && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long streams_kib = pid > 0 ? resident_kib(pid) : -1;
    int slow_opened = 0;
    for (int i = 0; i < slow; ++i) slow_opened += crowd.open(false) ? 1 : 0;

    std::vector<double> times;
    int failed = 0;
    const std::string request = "GET " + path + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
    for (int i = 0; i < samples; ++i) {
        const double t = player_get(target, request);
        if (t < 0) ++failed;
        else times.push_back(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(times.begin(), times.end());
    auto at = [&](double q) {
        return times.empty() ? -1.0 : times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))];
    };
    std::printf("streams: %d asked, %d opened, %d answered, %d lost\n", streams, opened, crowd.streams_answered(),
                crowd.streams_lost());
    std::printf("slow clients: %d open (%d opened again after the server let them go)\n", slow_opened,
                crowd.slow_reopened());
    std::printf("player GET %s: %zu answered, %d failed; p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", path.c_str(),
                times.size(), failed, at(0.5) * 1000, at(0.99) * 1000, times.empty() ? -1.0 : times.back() * 1000);
    if (pid > 0) {
        std::printf("server memory: %ld KiB idle, %ld KiB with the streams, %ld KiB at the end\n", idle_kib, streams_kib,
                    resident_kib(pid));
        if (opened > 0)
            std::printf("memory per stream: %.2f KiB\n", static_cast<double>(streams_kib - idle_kib) / opened);
    }
    return failed == 0 && crowd.streams_answered() == opened ? 0 : 1;
}
