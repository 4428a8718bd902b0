// quillmoor-content, the project's content server, run as a child process for the desktop tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qm::test {

// A fresh push secret in `dir`/push-secret (readable by this user only), for the server's and the push
// command's --secret-file; returns the file's path.
inline std::string write_push_secret(const std::string& dir) {
    std::random_device random;
    std::string secret;
    for (int i = 0; i < 32; ++i) secret += "0123456789abcdef"[random() % 16];
    const std::string path = dir + "/push-secret";
    std::filesystem::remove(path);
    std::ofstream(path) << secret << '\n';
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
}

// The secret a secret file holds (its first line).
inline std::string read_push_secret(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// quillmoor-content serving the packaged content on a free loopback port (or `port`), for the life of the
// object or until `stop`.
class ContentServer {
public:
    // On a fixed port (a restart in the same place); 0 picks a free one.
    ContentServer(const std::string& root, const std::string& port_file, int port)
        : ContentServer(root, port_file, port > 0 ? std::vector<std::string>{"--port", std::to_string(port)}
                                                  : std::vector<std::string>{}) {}
    // `more` are further options (e.g. "--settings", FILE).
    explicit ContentServer(const std::string& root, const std::string& port_file, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {QM_CONTENT_SERVER, "--root", root, "--port-file", port_file};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The server writes to a log beside its port file, not to the test's own output: a test that dies
        // leaves the server behind, and a server holding the test's output would keep the test runner
        // waiting for it.
        const std::string log = port_file + ".log";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            std::ifstream in(port_file);
            if (in >> port_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ~ContentServer() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool up() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace qm::test
