/*
 * Starts a child process and waits for its loopback port to open, then builds a restartable nginx
 * on that. The constructor picks a port; start_on() fills in the configuration template, writes it
 * to the instance's own folder and passes the command line to spawn_listening(), which returns a
 * pid only once the port takes a connection. A pid_ above zero means there is a child to signal
 * and reap. port_ outlives stop(), so start() comes back at the same address. The log readers open
 * their files afresh at each call.
 */
#include "hosting/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_server.h"

extern char** environ;

namespace qm::test {
namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a value that contains its own placeholder is
    // not expanded again and the loop ends.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string field(const std::string& value) { return value == "-" ? std::string() : value; }

}  // namespace

bool loopback_accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

int spawn_listening(std::vector<std::string> args, const std::string& log, int port, double seconds) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Descriptor 1 must be opened first, as 2 is then made a copy of it. Appending keeps what
    // earlier attempts and restarts wrote to the same file.
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    // The path is used as given, with no search of PATH, and the child inherits this process's
    // environment.
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    if (pid <= 0) return -1;
    // Each round sleeps 10 ms, so 2 seconds allow about 200 tries.
    for (int i = 0; i < seconds * 100; ++i) {
        if (loopback_accepts(port)) return pid;
        // A child that has already exited is reaped here, which ends the wait early and leaves no
        // zombie.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

NginxServer::NginxServer(std::string root, NginxConfig config) : root_(std::move(root)), config_(std::move(config)) {
    // A free port is learnt by binding and closing, so another process may take it first: a few tries.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) start_on(closed_loopback_port());
}

NginxServer::~NginxServer() { stop(); }

bool NginxServer::start_on(int port) {
    const std::string conf = dir_ / "nginx.conf";
    std::string text = read_file(std::string(QM_SOURCE_DIR) + "/" + config_.conf_template);
    // The caller's values go in first, in their order, so a value may itself contain @DIR@ or
    // @PORT@ and have it filled in below.
    for (const auto& [name, value] : config_.values) text = replace_all(text, name, value);
#ifdef QM_BROTLI_STATIC_MODULE
    text = replace_all(text, "@BROTLI_STATIC_MODULE@", QM_BROTLI_STATIC_MODULE);
#endif
    write_file(conf, replace_all(replace_all(replace_all(replace_all(text, "@DIR@", dir_.path()), "@PORT@",
                                                         std::to_string(port)),
                                             "@ROOT@", root_),
                                 "@SOURCE@", QM_SOURCE_DIR));
    const int pid = spawn_listening({QM_NGINX, "-p", dir_.path(), "-e", dir_ / "error.log", "-c", conf},
                                    dir_ / "stderr.log", port, 2);
    if (pid <= 0) return false;
    pid_ = pid;
    port_ = port;
    return true;
}

// port_ is set only by a successful start, so a server that never came up gives false; one already
// running gives true and is left alone.
bool NginxServer::start() { return pid_ > 0 || (port_ > 0 && start_on(port_)); }

void NginxServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // Forgetting the reaped pid keeps a second stop(), or the destructor after it, from signalling
    // a process that is no longer ours.
    pid_ = -1;
}

std::vector<AccessLine> NginxServer::access_log(const std::string& path) const {
    std::vector<AccessLine> lines;
    std::ifstream in(dir_ / "access.log");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> parts;
        std::istringstream split(line);
        for (std::string part; std::getline(split, part, '|');) parts.push_back(part);
        // A line must split into seven fields: "200|GET|/a|-|-|-|512" gives status 200, three
        // empty headers and 512 bytes. One cut off before its last field is skipped.
        if (parts.size() != 7) continue;
        AccessLine a{std::atoi(parts[0].c_str()), parts[1],          parts[2], field(parts[3]), field(parts[4]),
                     field(parts[5]),             std::atoll(parts[6].c_str())};
        if (path.empty() || a.path == path) lines.push_back(std::move(a));
    }
    return lines;
}

void NginxServer::slow_down(bool on) {
    if (on)
        write_file(dir_ / "slow", "");
    else
        ::unlink((dir_ / "slow").c_str());
}

std::string NginxServer::errors() const { return read_file(dir_ / "error.log") + read_file(dir_ / "stderr.log"); }

}  // namespace qm::test
