/*
 * Fetches a JSON object over HTTP, keeps a copy on disk and answers lookups by key from the copy
 * in memory. A fetch starts the request, with validators when the disk copy is readable; later
 * calls to poll finish it, replace document_ and run the handler. Until then the getters go on
 * serving whatever document_ holds. On failure the disk copy is read back, so the handler may find
 * values either way.
 */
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

namespace {

// A missing file, bytes that do not parse and JSON that is not an object all give nullopt, so
// callers treat a damaged copy like an absent one.
std::optional<JsonValue> read_document(Files& files, const std::string& path) {
    auto bytes = files.read_all(path);
    if (!bytes) return std::nullopt;
    auto parsed = JsonValue::parse(std::string(bytes->begin(), bytes->end()));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return *std::move(parsed);
}

std::string validators_path(const std::string& cache_path) { return cache_path + ".validators"; }

}  // namespace

// Validators are sent only for a kept document that reads back whole: a 304 must have something to serve.
std::vector<std::string> HttpRemoteConfig::revalidation(std::optional<JsonValue>& kept) {
    auto bytes = files_.read_all(validators_path(cache_path_));
    if (!bytes) return {};
    const std::string text(bytes->begin(), bytes->end());
    const auto newline = text.find('\n');
    // The record is two lines, ETag then Last-Modified, as keep writes them. Without a newline it
    // is incomplete, and returning no headers makes the fetch unconditional.
    if (newline == std::string::npos) return {};
    const std::string etag = text.substr(0, newline);
    std::string last_modified = text.substr(newline + 1);
    if (const auto end = last_modified.find('\n'); end != std::string::npos) last_modified.resize(end);
    std::vector<std::string> lines = conditional_headers(etag, last_modified);
    // The document is read only when there are headers to send; if it cannot be read, the headers
    // are withheld so that the server sends a whole body.
    if (lines.empty() || !(kept = read_document(files_, cache_path_))) return {};
    return lines;
}

// The validators go before the document is replaced and come back after it: a crash in between leaves a
// document with none (fetched whole next time), never a new validator beside an old document.
void HttpRemoteConfig::keep(const JsonValue& doc, const HttpRequest& answer) {
    const std::string validators = validators_path(cache_path_);
    files_.remove_file(validators);
    const std::string text = doc.dump();
    // When this write fails the validators are already gone, so the next fetch asks for the whole
    // document.
    if (!files_.write_atomic(cache_path_, std::vector<std::uint8_t>(text.begin(), text.end()))) return;
    const std::string etag = answer.header("ETag"), last_modified = answer.header("Last-Modified");
    if (conditional_headers(etag, last_modified).empty()) return;
    const std::string record = etag + "\n" + last_modified + "\n";
    files_.write_atomic(validators, std::vector<std::uint8_t>(record.begin(), record.end()));
}

void HttpRemoteConfig::fetch(UserAttributes, AppAttributes) {
    files_.remove_stale_temporaries(cache_path_);
    files_.remove_stale_temporaries(validators_path(cache_path_));
    elapsed_seconds_ = 0;
    HttpRequestOptions options;
    options.max_body_bytes = max_bytes_;
    // After a 304 the moved-from optional still counts as holding a value. Without this reset it
    // could pass for a kept document in a fetch that sent no validators.
    revalidated_.reset();
    options.headers = revalidation(revalidated_);
    request_ = http_.get(url_, options);
}

void HttpRemoteConfig::poll(double frame_seconds) {
    if (!request_) return;
    elapsed_seconds_ += frame_seconds;
    // An answer that is complete counts even if this frame also passes the deadline; only an
    // unfinished request is overdue.
    const bool overdue = !request_->done() && elapsed_seconds_ >= deadline_seconds_;
    if (!request_->done() && !overdue) return;
    // Emptying request_ first makes later polls return at once, and lets the handler start a new
    // fetch without this call disturbing it.
    std::shared_ptr<HttpRequest> done = std::move(request_);
    std::optional<JsonValue> doc;
    std::string why = done->error();
    if (overdue) {
        done.reset();  // aborts the transfer
        why = concat("no complete answer within ", deadline_seconds_, " s");
    } else if (why.empty() && done->status() == http_not_modified) {
        if (revalidated_) {
            // The disk copy is what was just confirmed, so this path returns without calling keep.
            document_ = std::move(revalidated_);
            debug_log("remote configuration: not modified; the kept document is current");
            if (handler_) handler_();
            return;
        }
        why = "304 Not Modified without a kept document";
    } else if (why.empty()) {
        auto parsed = JsonValue::parse(done->text());
        if (!parsed) why = "not JSON: " + parsed.error();
        else if (!parsed->is_object()) why = "not a JSON object";
        else doc = *std::move(parsed);
    }
    revalidated_.reset();
    if (doc) {
        document_ = std::move(doc);
        // doc is set only on a path where the request was not dropped, so done is valid here.
        keep(*document_, *done);
    } else {
        const std::string failed = concat("remote configuration: fetch of ", address_without_query(url_), " failed (",
                                          redact_text(why), ")");
        // If the disk copy cannot be read either, a document already in memory stays in use.
        if (auto cached = read_document(files_, cache_path_)) document_ = std::move(cached);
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
    // A string is returned without quotes or escapes, since it may itself hold JSON text; other
    // kinds are serialized.
    return v.is_string() ? v.text() : v.dump();
}

// Numbers and numeric strings take the same parse, which must use up the whole text: "1.5" gives
// 1.5, while "1.5x", " 2", an empty string or a value out of float's range gives the fallback.
// Other kinds, such as true, give the fallback too.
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
