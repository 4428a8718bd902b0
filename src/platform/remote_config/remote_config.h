// The remote-configuration client: one fetch of a JSON document of keys, then getters by key with defaults.
// The last good document is kept in the data folder and served when a fetch fails. The server's validators
// of it (ETag, Last-Modified) are kept beside it, so the next fetch revalidates: a 304 keeps the document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"

namespace qm {

class Http;
class HttpRequest;
class Files;

// The two attribute records the fetch takes. They carry nothing.
struct UserAttributes {};
struct AppAttributes {};

class RemoteConfig {
public:
    virtual ~RemoteConfig() = default;
    // Called once per fetch, success or failure, on the main thread in a later frame.
    virtual void set_fetch_completed(std::function<void()> handler) = 0;
    virtual void fetch(UserAttributes user, AppAttributes app) = 0;
    // True when the client holds a document (fetched now, or cached from an earlier run).
    virtual bool has_values() const = 0;
    virtual std::string get_text(const std::string& key, const std::string& fallback) const = 0;
    // An object or array as its JSON text; a string as it stands (it may hold JSON text).
    virtual std::string get_json(const std::string& key, const std::string& fallback) const = 0;
    virtual float get_number(const std::string& key, float fallback) const = 0;
    // Moves the fetch on; the runner calls it once per frame after the HTTP pump, with the frame's unscaled
    // seconds (what the fetch's overall deadline counts).
    virtual void poll(double frame_seconds) = 0;
};

// An HTTP GET of `url`; the document is cached at `cache_path`, its validators at `cache_path` + ".validators". A fetch that has not completed after
// `deadline_seconds` of frame time is given up and completes as failed: the HTTP layer's own time-outs see a
// server that trickles its answer as alive, and the hub must not wait at the loading screen for ever.
class HttpRemoteConfig : public RemoteConfig {
public:
    // A document longer than `max_bytes` (0: the client's own cap) fails like any other fetch; so does one
    // that has not fully arrived `deadline_seconds` of frame time after the fetch began.
    HttpRemoteConfig(Http& http, Files& files, std::string url, std::string cache_path, std::uint64_t max_bytes = 0,
                     double deadline_seconds = 30);
    ~HttpRemoteConfig() override;

    void set_fetch_completed(std::function<void()> handler) override { handler_ = std::move(handler); }
    void fetch(UserAttributes user, AppAttributes app) override;
    bool has_values() const override { return document_.has_value(); }
    std::string get_text(const std::string& key, const std::string& fallback) const override;
    std::string get_json(const std::string& key, const std::string& fallback) const override;
    float get_number(const std::string& key, float fallback) const override;
    void poll(double frame_seconds) override;

private:
    // The kept document, when it can be read, and the request lines that revalidate it.
    std::vector<std::string> revalidation(std::optional<JsonValue>& kept);
    void keep(const JsonValue& doc, const HttpRequest& answer);

    Http& http_;
    Files& files_;
    std::string url_;
    std::string cache_path_;
    std::uint64_t max_bytes_;
    double deadline_seconds_;
    double elapsed_seconds_ = 0;
    std::function<void()> handler_;
    std::shared_ptr<HttpRequest> request_;
    std::optional<JsonValue> revalidated_;  // what a 304 to the fetch in flight confirms
    std::optional<JsonValue> document_;
};

}  // namespace qm
