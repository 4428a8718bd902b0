#include "platform/net/curl_transfer.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/fs/files.h"
#include "platform/net/header_text.h"
#include "platform/net/resume_record.h"

namespace qm::net {
namespace {

// curl's own clocks stay as a last resort only; the frame-time rules decide.
constexpr long safety_connect_seconds = 3600;
constexpr long max_redirects = 10;
// Room for an announced in-memory body is made at once up to this length; a longer one grows as it comes.
constexpr std::int64_t reserve_cap = std::int64_t{1} << 30;

// The whole of `text` as a number, or nothing.
template <typename Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Checked without guessing a scheme, so "example.org/x" is refused rather than quietly fetched over http.
Expected<void> check_address(const std::string& url) {
    if (url.empty()) return Error{"empty address"};
    CURLU* parsed = curl_url();
    if (!parsed) return Error{"out of memory"};
    const CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    curl_url_cleanup(parsed);
    if (rc != CURLUE_OK) return Error{std::string("malformed address: ") + curl_url_strerror(rc)};
    return {};
}

}  // namespace

std::string status_text(int status, std::string_view reason) {
    std::string text = "HTTP " + std::to_string(status);
    if (!reason.empty()) text.append(" ").append(reason);
    return text;
}

Transfer::Transfer(std::string url, HttpRequestOptions options, std::uint64_t cap, Files& files)
    : url_(std::move(url)), options_(std::move(options)), cap_(cap), files_(files) {}

Transfer::~Transfer() {
    if (easy_) curl_easy_cleanup(easy_);
    curl_slist_free_all(header_list_);
}

Expected<void> Transfer::set_up() {
    if (auto address = check_address(url_); !address) return address;
    easy_ = curl_easy_init();
    if (!easy_) return Error{"cannot start a transfer"};
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy_, option, value);
    };
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_ERRORBUFFER, errors_);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, max_redirects);
    set(CURLOPT_CONNECTTIMEOUT, safety_connect_seconds);
    for (const auto& line : options_.headers) header_list_ = curl_slist_append(header_list_, line.c_str());
    if (!options_.body_file.empty() && options_.resume) {
        if (auto point = resume_point(files_, options_.body_file, url_)) {
            resume_from_ = point->from;
            resume_validator_ = std::move(point->validator);
            range_ = std::to_string(resume_from_) + "-";
            header_list_ = curl_slist_append(header_list_, ("If-Range: " + resume_validator_).c_str());
            set(CURLOPT_RANGE, range_.c_str());
        }
    }
    if (header_list_) set(CURLOPT_HTTPHEADER, header_list_);
    if (rc != CURLE_OK) return Error{curl_easy_strerror(rc)};
    return {};
}

// ---- transfer thread ----

void Transfer::finished(CURLcode result) {
    long code = 0;
    const bool known = curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0;
    {
        std::lock_guard lock(mutex_);
        result_ = result;
        final_status_ = known ? static_cast<int>(code) : head_.status;
    }
    noticed();
}

bool Transfer::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

bool Transfer::go_on_if_caught_up() {
    {
        std::lock_guard lock(mutex_);
        if (!paused_ || result_ || file_->busy()) return false;
        paused_ = false;
        moved_ = true;  // waiting for our own disk is no silence of the server's
    }
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand the held bytes over at once: outside the lock
    noticed();
    return true;
}

void Transfer::noticed() {
    last_event_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
    events_.fetch_add(1, std::memory_order_acq_rel);
}

bool Transfer::over() const {
    std::lock_guard lock(mutex_);
    return result_.has_value();
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* user) {
    try {
        return static_cast<Transfer*>(user)->take_bytes(data, size * count);
    } catch (...) {
        return 0;  // curl turns this into a write error; nothing may unwind through C code
    }
}

std::size_t Transfer::take_bytes(const char* data, std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return 0;  // ends the transfer
        if (kept_ + received_ + bytes > cap_) {
            over_cap_ = true;
            return 0;
        }
        if (file_) {
            if (file_->busy()) {
                paused_ = true;
                return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes over again once resumed
            }
            file_->append(data, bytes);
        } else if (options_.body_file.empty()) {
            body_.insert(body_.end(), data, data + bytes);
        }  // else: the body of an error answer, which no file is made for
        received_ += bytes;
        moved_ = true;
    }
    noticed();
    return bytes;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    try {
        const std::string_view line = trim(std::string_view(data, bytes));
        const bool go_on = self->read_header_line(line);
        if (line.empty()) self->noticed();  // a whole head is a sign of life; a part of one is not yet
        return go_on ? bytes : 0;
    } catch (...) {
        return 0;
    }
}

// False ends the transfer (a body announced beyond the cap, a body file that cannot be made).
bool Transfer::read_header_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    ++head_version_;
    if (line.empty()) return end_of_head();
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a redirect or an interim answer): what came before was another's.
        const auto space = line.find(' ');
        const std::string_view rest = space == std::string_view::npos ? std::string_view() : trim(line.substr(space));
        int code = 0;
        const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), code);
        head_ = ResponseHead{};
        head_.status = code;
        head_.reason = std::string(trim(std::string_view(parsed.ptr, rest.data() + rest.size() - parsed.ptr)));
        received_ = 0;
        body_.clear();
        return true;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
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
    return true;
}

// The blank line after a response's header lines (the lock is held).
bool Transfer::end_of_head() {
    if (closed_) return false;
    head_seen_ = true;
    moved_ = true;
    const int status = head_.status;
    if (status < 200 || status >= 300) return true;  // an interim answer (the real one follows), or an error's
    const std::uint64_t announced = head_.content_length > 0 ? static_cast<std::uint64_t>(head_.content_length) : 0;
    if ((status == 206 ? resume_from_ : 0) + announced > cap_) {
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

// The final answer's headers are in: its body goes to the file, continuing the kept part only when the
// server sent exactly the rest of it (the lock is held).
bool Transfer::start_body_file() {
    // The server's word (If-Range) is checked here too: a range of another version of the body would splice
    // two packages into one file.
    const bool continues = head_.status == 206 && resume_from_ > 0 && head_.validator == resume_validator_ &&
                           head_.range_start == static_cast<std::int64_t>(resume_from_);
    if (head_.status == 206 && !continues) {
        discard_body_file();  // the next attempt asks for the whole body
        return false;
    }
    kept_ = continues ? resume_from_ : 0;
    file_ = std::make_unique<BodyFile>(options_.body_file, kept_, options_.sha256);
    if (options_.resume && !continues) write_resume_record();
    return true;
}

void Transfer::write_resume_record() {
    qm::write_resume_record(files_, options_.body_file, {url_, head_.validator});
}

void Transfer::discard_body_file() {
    if (options_.body_file.empty()) return;
    files_.remove_file(options_.body_file);
    files_.remove_file(resume_path(options_.body_file));
}

bool Transfer::settled_since(std::uint64_t seen) const {
    if (events() != seen) return true;
    std::lock_guard lock(mutex_);
    if (result_) return !file_ || file_->finished();
    return paused_ && !file_->busy();
}

// ---- main thread ----

TransferLook Transfer::look() {
    std::lock_guard lock(mutex_);
    TransferLook look{head_seen_, std::exchange(moved_, false), head_version_, head_.status,
                      head_.content_length, kept_, received_, result_.has_value()};
    if (paused_) look.moved = true;  // held back by our own disk, not by the server
    return look;
}

ResponseHead Transfer::head() const {
    std::lock_guard lock(mutex_);
    return head_;
}

std::vector<std::uint8_t> Transfer::take_body() {
    std::lock_guard lock(mutex_);
    return std::exchange(body_, {});
}

std::unique_ptr<BodyFile> Transfer::close_body_file() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    paused_ = false;
    return std::move(file_);
}

void Transfer::finish_body() {
    if (file_) file_->finish();
}

bool Transfer::body_complete() const { return !file_ || file_->finished(); }

std::string Transfer::outcome() {
    const CURLcode result = *result_;
    head_.status = final_status_;
    if (over_cap_) {
        body_.clear();
        discard_body_file();
        return "body larger than the limit of " + std::to_string(cap_) + " bytes";
    }
    if (file_ && !file_->failure().empty()) {
        discard_body_file();
        return file_->failure();
    }
    if (result != CURLE_OK) {
        body_.clear();
        // What arrived stays on disk (with its resume record) for the next attempt at this address.
        return errors_[0] ? std::string(errors_) : std::string(curl_easy_strerror(result));
    }
    // An error's status, or a success with no body file where one was asked for (a 304, say).
    if (head_.status >= 400 || (!options_.body_file.empty() && !file_)) return status_text(head_.status, head_.reason);
    if (file_) {
        sha256_ = file_->sha256();
        files_.remove_file(resume_path(options_.body_file));
    }
    return {};
}

}  // namespace qm::net
