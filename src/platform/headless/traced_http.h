// The headless runner's HTTP: the real client, with every request the hub starts reported as
// `http: GET ADDRESS` with the query cut off (where keys travel), so a script sees what was fetched and never
// a secret.
#pragma once

#include <memory>

#include "platform/net/http.h"

namespace qm {

class Trace;

class TracedHttp : public Http {
public:
    TracedHttp(std::unique_ptr<Http> inner, const Trace& trace) : inner_(std::move(inner)), trace_(trace) {}

    using Http::get;
    std::shared_ptr<HttpRequest> get(const std::string& url, const HttpRequestOptions& options) override;
    void pump(double frame_seconds) override { inner_->pump(frame_seconds); }
    bool in_flight() const override { return inner_->in_flight(); }
    void wait_for_progress(int max_ms) override { inner_->wait_for_progress(max_ms); }
    void wait_until_drained(int quiet_ms, int max_ms) override { inner_->wait_until_drained(quiet_ms, max_ms); }

private:
    std::unique_ptr<Http> inner_;
    const Trace& trace_;
};

}  // namespace qm
