// Requests, answers and the text helpers of the content server's HTTP (http_server.h, http_text.h).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "http_server.h"
#include "http_text.h"

namespace http_text {

// The casts to unsigned char matter: tolower is undefined for negative values, which bytes above
// 127 become where char is signed.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Returns a view into the caller's text, which must outlive it. Only spaces and tabs are cut, not
// line ends.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Compares whole comma-separated elements, ignoring case: "gzip, br" lists "br" but not "b". An
// element with parameters, such as "br;q=1", does not match "br".
bool lists(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const auto comma = value.find(',');
        if (iequals(trim_ows(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 416: return "Range Not Satisfiable";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        case 505: return "HTTP Version Not Supported";
        default: return "Status";
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace http_text

using namespace http_text;

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". On false, `out` holds whatever
// was decoded before the bad escape and should not be used. `in` must not view `out`, which is
// cleared first.
bool percent_decode(std::string_view in, std::string& out, bool plus_is_space) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%') {
            // Both digits must be present: in "%4" the test is 2 >= 2 and fails the decode, while
            // "%41" gives 2 >= 3 and passes.
            if (i + 2 >= in.size()) return false;
            const int hi = hex_digit(in[i + 1]), lo = hex_digit(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += plus_is_space && in[i] == '+' ? ' ' : in[i];
        }
    }
    return true;
}

// Names are compared exactly here, unlike in Response, so the caller must spell them as they are
// stored.
bool Request::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
}

// The first of several equal names wins. An absent header and an empty one both give an empty
// string; has_header tells them apart.
std::string Request::header(std::string_view name) const {
    for (const auto& h : headers)
        if (h.first == name) return h.second;
    return {};
}

// Splits the query at "&" before decoding, so an encoded "%26" stays inside its value. The first
// matching key decides: "id=a+b&id=c" gives "a b" for "id". An absent key, a key without "=" and a
// value with a bad escape all give an empty string; a key with a bad escape is passed over.
std::string Request::param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const auto eq = pair.find('=');
        std::string key, value;
        if (percent_decode(pair.substr(0, eq), key, true) && key == name) {
            if (eq == std::string_view::npos) return {};
            return percent_decode(pair.substr(eq + 1), value, true) ? value : std::string();
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return {};
}

// Replaces a header of the same name in any case, keeping the spelling and place it already had,
// so setting one twice does not send it twice.
void Response::set_header(std::string name, std::string value) {
    for (auto& h : headers)
        if (iequals(h.first, name)) {
            h.second = std::move(value);
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}

bool Response::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

// Sets the status, body and type only; headers set earlier, such as "Allow" before a 405, stay in
// the answer.
void Response::text(int code, std::string content, std::string type) {
    status = code;
    body = std::move(content);
    set_header("Content-Type", std::move(type));
}
