#include "platform/remote_config/remote_config.h"

#include <charconv>

#include "platform/core/log.h"
#include "platform/fs/files.h"
#include "platform/net/http.h"
#include "platform/net/redact.h"

namespace qm {

HttpRemoteConfig::HttpRemoteConfig(Http& http, Files& files, std::string url, std::string cache_path,
                                   std::uint64_t max_bytes, double deadline_seconds)
    : http_(http),
      files_(files),
      url_(std::move(url)),
      cache_path_(std::move(cache_path)),
      max_bytes_(max_bytes),
      deadline_seconds_(deadline_seconds) {}

HttpRemoteConfig::~HttpRemoteConfig() = default;

void HttpRemoteConfig::fetch(UserAttributes, AppAttributes) {
    files_.remove_stale_temporaries(cache_path_);
    elapsed_seconds_ = 0;
    HttpRequestOptions options;
    options.max_body_bytes = max_bytes_;
    request_ = http_.get(url_, options);
}

void HttpRemoteConfig::poll(double frame_seconds) {
    if (!request_) return;
    elapsed_seconds_ += frame_seconds;
    const bool overdue = !request_->done() && elapsed_seconds_ >= deadline_seconds_;
    if (!request_->done() && !overdue) return;
    std::shared_ptr<HttpRequest> done = std::move(request_);
    std::optional<JsonValue> doc;
    std::string why = done->error();
    if (overdue) {
        done.reset();  // aborts the transfer
        why = concat("no complete answer within ", deadline_seconds_, " s");
    } else if (why.empty()) {
        std::string parse_error;
        doc = JsonValue::parse(done->text(), &parse_error);
        if (!doc) why = "not JSON: " + parse_error;
        else if (!doc->is_object()) why = "not a JSON object", doc.reset();
    }
    if (doc) {
        document_ = std::move(doc);
        std::string text = document_->dump();
        files_.write_atomic(cache_path_, std::vector<std::uint8_t>(text.begin(), text.end()));
    } else {
        const std::string failed = concat("remote configuration: fetch of ", address_without_query(url_), " failed (",
                                          redact_text(why), ")");
        if (auto cached = files_.read_all(cache_path_)) {
            auto parsed = JsonValue::parse(std::string(cached->begin(), cached->end()));
            if (parsed && parsed->is_object()) document_ = std::move(parsed);
        }
        // A fetch given up at its deadline is one error line: with nothing kept, the catalogue's fall-back to
        // the built-in one says it; with a kept document, this line does.
        if (overdue && document_)
            debug_error(failed);
        else
            debug_warning(failed);
        if (document_) debug_warning("remote configuration: using the document kept from an earlier run");
    }
    if (handler_) handler_();
}

std::string HttpRemoteConfig::get_text(const std::string& key, const std::string& fallback) const {
    if (!document_ || !document_->has_member(key)) return fallback;
    return document_->member(key).text();
}

std::string HttpRemoteConfig::get_json(const std::string& key, const std::string& fallback) const {
    if (!document_ || !document_->has_member(key)) return fallback;
    JsonValue v = document_->member(key);
    return v.is_string() ? v.text() : v.dump();
}

float HttpRemoteConfig::get_number(const std::string& key, float fallback) const {
    if (!document_ || !document_->has_member(key)) return fallback;
    JsonValue v = document_->member(key);
    std::string text = v.text();
    if (!v.is_number() && !v.is_string()) return fallback;
    float out = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return (r.ec == std::errc() && r.ptr == text.data() + text.size()) ? out : fallback;
}

}  // namespace qm
