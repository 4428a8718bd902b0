// Debian's redis-server for the push relay tests: a child process on a free loopback port, keeping nothing
// on disk, its files in a folder of its own. Stopped in its destructor.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace qm::test {

class RedisServer {
public:
    explicit RedisServer(std::string program);
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    bool up() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string log() const;

private:
    bool start_on(const std::string& program, int port);

    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace qm::test
