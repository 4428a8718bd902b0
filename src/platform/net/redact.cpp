/*
 * Strips private parts out of text bound for logs. Addresses lose their query and fragment first,
 * then registered secrets are replaced by a fixed mark. The secrets sit in one process-wide list
 * behind a mutex, so a value is masked only in text handled after it was registered.
 */
#include "platform/net/redact.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace qm {
namespace {

std::mutex secrets_mutex;
// Callers hold secrets_mutex for as long as they use the returned reference.
std::vector<std::string>& secrets() {
    static std::vector<std::string> values;
    return values;
}

bool ends_address(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' ||
           c == '>' || c == ')' || c == ']' || c == '}' || c == ',';
}

bool starts_with_scheme(std::string_view text, std::size_t at) {
    auto rest = text.substr(at);
    return rest.starts_with("http://") || rest.starts_with("https://");
}

}  // namespace

// With neither mark present, find_first_of gives npos and the whole address is kept; "p?a=1#b"
// gives "p".
std::string address_without_query(std::string_view address) {
    const auto cut = address.find_first_of("?#");
    return std::string(address.substr(0, cut));
}

std::string redact_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if ((text[i] == 'h') && starts_with_scheme(text, i)) {
            std::size_t end = i;
            while (end < text.size() && !ends_address(text[end])) ++end;
            out += address_without_query(text.substr(i, end - i));
            i = end;
        } else {
            out += text[i++];
        }
    }
    return mask_secrets(out);
}

std::string mask_secrets(std::string_view text) {
    std::string out(text);
    std::lock_guard lock(secrets_mutex);
    for (const auto& secret : secrets()) {
        for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, at)) {
            out.replace(at, secret.size(), "[redacted]");
            // Steps past the 10 characters of the mark, or a secret such as "redacted" would be
            // found inside it endlessly.
            at += 10;
        }
    }
    return out;
}

void add_secret(std::string value) {
    // Also keeps out the empty string, which find would match at every position.
    if (value.size() < 4) return;
    std::lock_guard lock(secrets_mutex);
    auto& values = secrets();
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(std::move(value));
    // Longer secrets first, so one that contains another is masked whole.
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

void clear_secrets() {
    std::lock_guard lock(secrets_mutex);
    secrets().clear();
}

// The sink holds `out` by reference, so the stream must outlive it.
LogSink secret_masking_log_sink(std::ostream& out) {
    return [&out](LogLevel level, std::string_view line) {
        out << log_level_name(level) << ": " << mask_secrets(line) << '\n';
    };
}

}  // namespace qm
