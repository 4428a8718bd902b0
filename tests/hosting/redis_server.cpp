/*
 * Runs redis-server as a child process through spawn_listening(), trying up to five free ports
 * until one start succeeds. pid_ and port_ are set together, only after the port takes
 * connections, and the destructor signals and reaps that same pid.
 */
#include "hosting/redis_server.h"

#include <signal.h>
#include <sys/wait.h>

#include <vector>

#include "hosting/nginx_server.h"
#include "support/test_server.h"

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
    // Redis must stay in the foreground: if it daemonized, the spawned pid would exit and the real
    // server could be neither watched nor stopped through it.
    std::vector<std::string> args = {program,       "--port",       std::to_string(port), "--bind", "127.0.0.1",
                                     "--save",      "",             "--appendonly",       "no",     "--dir",
                                     dir_.path(),   "--daemonize",  "no"};
    const int pid = spawn_listening(std::move(args), dir_ / "redis.log", port, 5);
    if (pid <= 0) return false;
    pid_ = pid;
    port_ = port;
    return true;
}

std::string RedisServer::log() const { return read_file(dir_ / "redis.log"); }

}  // namespace qm::test
