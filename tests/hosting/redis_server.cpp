#include "hosting/redis_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

#include "hosting/nginx_server.h"
#include "support/test_server.h"

extern char** environ;

namespace qm::test {

RedisServer::RedisServer(std::string program) {
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) start_on(program, closed_loopback_port());
}

RedisServer::~RedisServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

bool RedisServer::start_on(const std::string& program, int port) {
    std::vector<std::string> args = {program,       "--port",       std::to_string(port), "--bind", "127.0.0.1",
                                     "--save",      "",             "--appendonly",       "no",     "--dir",
                                     dir_.path(),   "--daemonize",  "no"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir_ / "redis.log";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    for (int i = 0; i < 500 && pid > 0; ++i) {
        if (loopback_accepts(port)) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;  // it gave up (the port was taken)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return false;
}

std::string RedisServer::log() const { return read_file(dir_ / "redis.log"); }

}  // namespace qm::test
