#include "platform/net/http_answer.h"

#include <charconv>

#include "platform/fs/files.h"
#include "platform/net/header_text.h"

namespace qm::net {
namespace {

// Room for an announced in-memory body is made at once up to this length; a longer one grows as it comes.
constexpr std::int64_t reserve_cap = std::int64_t{1} << 30;

// A transfer ended because its head was refused shows as libcurl shows a refused head, so that either
// client names the failure alike.
constexpr const char* refused_head_text = "Failed writing header";

// The whole of `text` as a number, or nothing.
template <typename Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

bool success(int status) { return status >= 200 && status < 300; }

}  // namespace

std::string header_value(const ResponseHead& head, std::string_view name) {
    const std::string wanted = lower(name);
    std::string found;
    for (const auto& [key, value] : head.headers)
        if (key == wanted) found = value;
    return found;
}

std::string status_text(int status, std::string_view reason) {
    std::string text = "HTTP " + std::to_string(status);
    if (!reason.empty()) text.append(" ").append(reason);
    return text;
}

HttpAnswer::HttpAnswer(std::string url, HttpRequestOptions options, std::uint64_t cap, Files& files)
    : url_(std::move(url)), options_(std::move(options)), cap_(cap), files_(files) {}

std::optional<ResumePoint> HttpAnswer::resume() {
    if (options_.body_file.empty() || !options_.resume) return std::nullopt;
    auto point = resume_point(files_, options_.body_file, url_);
    if (point) {
        resume_from_ = point->from;
        resume_validator_ = point->validator;
    }
    return point;
}

void HttpAnswer::begin(int status, std::string_view reason) {
    head_ = ResponseHead{};
    head_.status = status;
    head_.reason = std::string(trim(reason));
    received_ = 0;
    body_.clear();
}

void HttpAnswer::status_line(std::string_view line) {
    const auto space = line.find(' ');
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : trim(line.substr(space));
    int code = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), code);
    begin(code, std::string_view(parsed.ptr, static_cast<std::size_t>(rest.data() + rest.size() - parsed.ptr)));
}

void HttpAnswer::header_line(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name = lower(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-length") {
        head_.content_length = number<std::int64_t>(value).value_or(head_.content_length);
    } else if (name == "etag") {
        if (!value.empty() && !value.starts_with("W/")) head_.validator = value;  // weak ones cannot resume
    } else if (name == "last-modified") {
        if (head_.validator.empty()) head_.validator = value;
    } else if (name == "content-range") {
        std::string_view range = value;
        if (lower(range.substr(0, 6)) == "bytes ") range = trim(range.substr(6));
        const auto dash = range.find('-');
        if (dash != std::string_view::npos)
            head_.range_start = number<std::int64_t>(range.substr(0, dash)).value_or(-1);
    }
    head_.headers.emplace_back(std::move(name), std::string(value));
}

bool HttpAnswer::end_of_head() {
    if (closed_) return false;
    // An interim answer (the real one follows) or an error's: no cap is announced and no file is made.
    if (!success(head_.status)) return true;
    const std::uint64_t announced = head_.content_length > 0 ? static_cast<std::uint64_t>(head_.content_length) : 0;
    if ((head_.status == 206 ? resume_from_ : 0) + announced > cap_) {
        over_cap_ = true;
        return false;
    }
    if (!options_.body_file.empty()) return start_body_file();
    if (head_.content_length > 0 && head_.content_length <= reserve_cap) {
        // Room for the announced body at once: growing a large download step by step would hold the old and
        // the new buffer together at every step.
        try {
            body_.reserve(static_cast<std::size_t>(head_.content_length));
        } catch (...) {
        }
    }
    return true;
}

// The final answer's head is in: its body goes to the file, continuing the kept part only when the server
// sent exactly the rest of it.
bool HttpAnswer::start_body_file() {
    // The server's word (If-Range) is checked here too: a range of another version of the body would splice
    // two packages into one file.
    const bool continues = head_.status == 206 && resume_from_ > 0 && head_.validator == resume_validator_ &&
                           head_.range_start == static_cast<std::int64_t>(resume_from_);
    if (head_.status == 206 && !continues) {
        refused_ = true;
        discard_body_file();  // the next attempt asks for the whole body
        return false;
    }
    kept_ = continues ? resume_from_ : 0;
    file_ = std::make_unique<BodyFile>(options_.body_file, kept_, options_.sha256);
    if (options_.resume && !continues) write_resume_record(files_, options_.body_file, {url_, head_.validator});
    return true;
}

HttpAnswer::Take HttpAnswer::take(const char* data, std::size_t bytes) {
    if (closed_) return Take::stop;
    if (kept_ + received_ + bytes > cap_) {
        over_cap_ = true;
        return Take::stop;
    }
    if (file_) {
        if (file_->busy()) return Take::held;
        file_->append(data, bytes);
    } else if (options_.body_file.empty()) {
        // A stream's reader takes the body as it goes: past what may wait untaken, the transport holds off.
        if (options_.max_unread_bytes && !body_.empty() && body_.size() + bytes > options_.max_unread_bytes)
            return Take::held;
        body_.insert(body_.end(), data, data + bytes);
    }  // else: the body of an error answer, which no file is made for
    received_ += bytes;
    return Take::taken;
}

void HttpAnswer::finish_body() {
    if (file_) file_->finish();
}

std::string HttpAnswer::outcome(std::string_view transport_error, int final_status) {
    if (final_status) head_.status = final_status;
    if (over_cap_) {
        body_.clear();
        discard_body_file();
        return "body larger than the limit of " + std::to_string(cap_) + " bytes";
    }
    if (file_ && !file_->failure().empty()) {
        discard_body_file();
        return file_->failure();
    }
    if (refused_ || !transport_error.empty()) {
        body_.clear();
        // What arrived stays on disk (with its resume record) for the next attempt at this address.
        return refused_ ? refused_head_text : std::string(transport_error);
    }
    // An error's status, or a success with no body file where one was asked for (a 304, say).
    if (head_.status >= 400 || (!options_.body_file.empty() && !file_)) return status_text(head_.status, head_.reason);
    if (file_) {
        sha256_ = file_->sha256();
        files_.remove_file(resume_path(options_.body_file));
    }
    return {};
}

std::unique_ptr<BodyFile> HttpAnswer::close() {
    closed_ = true;
    return std::move(file_);
}

void HttpAnswer::discard_body_file() {
    if (options_.body_file.empty()) return;
    files_.remove_file(options_.body_file);
    files_.remove_file(resume_path(options_.body_file));
}

}  // namespace qm::net
