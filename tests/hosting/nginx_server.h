// Debian's nginx for the hosting tests: started as a child process on a free loopback port with the
// project's configuration (tests/hosting/nginx.conf.in around packaging/nginx/quillmoor-site.conf), serving a
// folder, with its pid file, temporary folders and logs in a folder of its own. Stopped in its destructor.
// Another configuration (the push relay's) may be given, with values of its own to fill in.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace qm::test {

// One line of the test server's access log.
struct AccessLine {
    int status = 0;
    std::string method, path, range, if_range, if_none_match;  // "" for a header not sent
    long long sent = 0;                                         // body bytes
};

struct NginxConfig {
    std::string conf_template = "tests/hosting/nginx.conf.in";  // of the source tree
    std::vector<std::pair<std::string, std::string>> values;    // "@NAME@" and what it stands for
};

// Whether something takes connections on 127.0.0.1:`port`.
bool loopback_accepts(int port);

// Starts `args` (a program's full path first) with its standard output and error appended to `log`, and
// waits up to `seconds` until it takes connections on 127.0.0.1:`port`: its pid then, else -1 (it gave up,
// the port being taken, or never listened and was killed). Its output goes to a file, never to the test's:
// a server left behind must not hold the runner's pipe.
int spawn_listening(std::vector<std::string> args, const std::string& log, int port, double seconds);

class NginxServer {
public:
    explicit NginxServer(std::string root, NginxConfig config = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool up() const { return pid_ > 0; }
    // "http://127.0.0.1:PORT"
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Every request answered so far, oldest first; those for `path` only when it is given.
    std::vector<AccessLine> access_log(const std::string& path = "") const;
    // While on, answers go slowly past their first 1100 KiB (the configuration's switch file).
    void slow_down(bool on);
    // What nginx wrote to its error log and standard error, for failure messages.
    std::string errors() const;
    // Stops the server as its service manager would (SIGTERM); start() brings it back on the same port.
    void stop();
    bool start();

private:
    bool start_on(int port);

    TempDir dir_;
    std::string root_;
    NginxConfig config_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace qm::test
