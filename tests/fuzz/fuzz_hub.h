// A whole headless hub for the fuzz targets: the project's scene and settings, the headless stand-ins, a
// scratch data folder, and an HTTP layer that answers from a table in memory, so that nothing a fuzzed
// document names is ever fetched from the network.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "main/runtime.h"
#include "platform/headless/headless.h"
#include "platform/net/http.h"

namespace qm::fuzz {

// Every request completes in the next pump: the body of its address from the table, or a refused connection.
// It keeps to the request's options as the real client does: the body cap, a body file, its digest.
class MemoryHttp : public Http {
public:
    explicit MemoryHttp(std::map<std::string, std::vector<std::uint8_t>> answers) : answers_(std::move(answers)) {}
    using Http::get;
    std::shared_ptr<HttpRequest> get(const std::string& url, const HttpRequestOptions& options) override;
    void pump(double frame_seconds) override;
    bool in_flight() const override;
    void wait_for_progress(int) override {}
    void wait_until_drained(int, int) override {}

private:
    class Request;
    std::map<std::string, std::vector<std::uint8_t>> answers_;
    std::vector<std::weak_ptr<Request>> pending_;
};

class FuzzHub {
public:
    // Online, against "http://config.fuzz/config.json", which answers `config`; `packages` adds answers.
    FuzzHub(const std::string& data_dir, std::vector<std::uint8_t> config,
            std::map<std::string, std::vector<std::uint8_t>> packages = {});
    ~FuzzHub();
    FuzzHub(const FuzzHub&) = delete;
    FuzzHub& operator=(const FuzzHub&) = delete;

    void start();
    void frames(int count);
    // Runs frames until the downloader's walk is over (its panel up, its slider hidden) or `max_frames`.
    bool run_walk(int max_frames);
    Runtime& runtime() { return *runtime_; }

private:
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<HeadlessBackends> headless_;
};

// Turns the hub's log lines off for the whole fuzzing run (they would drown the fuzzer's own output).
void silence_log();

}  // namespace qm::fuzz
