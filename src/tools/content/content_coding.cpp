/*
 * Picks a coding from an Accept-Encoding value and finds the encoded copy kept beside a plain
 * file. Weights are integers in thousandths, so they compare exactly. The choice rests on the
 * header and on the codings the caller says are kept, without looking at the disk. The lookup is a
 * separate step that gives an empty path when there is no usable copy, so a caller must be ready
 * for that after any choice.
 */
#include "content_coding.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "http_text.h"

namespace fs = std::filesystem;
using namespace http_text;

namespace {

// A qvalue ("0", "0.5", "1.000": at most three decimals, at most 1) in thousandths, or nothing.
std::optional<int> qvalue(std::string_view text) {
    // The limit of 5 characters is what holds the decimals to three.
    if (text.empty() || text.size() > 5 || (text[0] != '0' && text[0] != '1')) return std::nullopt;
    const int whole = text[0] - '0';
    if (text.size() == 1) return whole * 1000;
    if (text[1] != '.') return std::nullopt;
    int fraction = 0, digits = 0;
    for (const char c : text.substr(2)) {
        if (c < '0' || c > '9') return std::nullopt;
        fraction = fraction * 10 + (c - '0');
        ++digits;
    }
    // Pads to thousandths: "0.5" reads as 5 with one digit and becomes 500. "0." has no digits and
    // gives 0.
    for (; digits < 3; ++digits) fraction *= 10;
    if (whole == 1 && fraction != 0) return std::nullopt;
    return whole * 1000 + fraction;
}

// The weights an Accept-Encoding value gives, in thousandths; an entry not named stays empty. The first
// element naming a coding counts.
struct Weights {
    std::optional<int> gzip, br, identity, any;
};

// Reads one list element ("gzip", "br;q=0.8"): its coding in lower case and its weight (1 when none is
// given), or false when the element is malformed.
bool read_element(std::string_view element, std::string& coding, int& weight) {
    const auto semicolon = element.find(';');
    const std::string_view name = trim_ows(element.substr(0, semicolon));
    if (name.empty() || !std::all_of(name.begin(), name.end(), token_char)) return false;
    coding = lower(name);
    weight = 1000;
    std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1);
    while (!rest.empty()) {
        const auto next = rest.find(';');
        const std::string_view parameter = trim_ows(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        const auto equals = parameter.find('=');
        // Parameters other than q are passed over unchecked. If q is repeated, the last one
        // stands.
        if (equals == std::string_view::npos || !iequals(trim_ows(parameter.substr(0, equals)), "q")) continue;
        const auto q = qvalue(trim_ows(parameter.substr(equals + 1)));
        if (!q) return false;
        weight = *q;
    }
    return true;
}

Weights read_weights(std::string_view header) {
    Weights w;
    while (!header.empty()) {
        const auto comma = header.find(',');
        const std::string_view element = trim_ows(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        std::string coding;
        int weight = 0;
        // A malformed element is dropped alone; the rest of the list still counts.
        if (element.empty() || !read_element(element, coding, weight)) continue;
        std::optional<int>* slot = coding == "gzip" || coding == "x-gzip" ? &w.gzip
                                   : coding == "br"                       ? &w.br
                                   : coding == "identity"                 ? &w.identity
                                   : coding == "*"                        ? &w.any
                                                                          : nullptr;
        if (slot && !*slot) *slot = weight;
    }
    return w;
}

}  // namespace

ContentCoding choose_coding(bool present, std::string_view accept_encoding, CodingsKept kept) {
    if (!present) return ContentCoding::identity;
    const Weights w = read_weights(accept_encoding);
    // A coding the header does not name takes the weight of "*", or 0 without one. With both kept,
    // "gzip;q=0.5, *;q=0.2" gives br 200 and gzip 500, so gzip is chosen.
    const int br = kept.br ? w.br.value_or(w.any.value_or(0)) : 0;
    const int gzip = kept.gzip ? w.gzip.value_or(w.any.value_or(0)) : 0;
    const int best = std::max(br, gzip);
    if (best == 0) return ContentCoding::identity;
    // The plain form is always acceptable; it outweighs a coding only when the header gives it more.
    const std::optional<int> identity = w.identity ? w.identity : w.any;
    if (identity && *identity > best) return ContentCoding::identity;
    // On equal weights br wins.
    return br >= gzip ? ContentCoding::br : ContentCoding::gzip;
}

const char* coding_name(ContentCoding coding) {
    switch (coding) {
        case ContentCoding::gzip: return "gzip";
        case ContentCoding::br: return "br";
        case ContentCoding::identity: break;
    }
    return "";
}

fs::path kept_copy(const fs::path& root, const fs::path& file, ContentCoding coding) {
    if (coding == ContentCoding::identity) return {};
    fs::path copy = file;
    copy += coding == ContentCoding::gzip ? ".gz" : ".br";
    struct stat plain {}, encoded {};
    if (::stat(file.c_str(), &plain) != 0 || ::stat(copy.c_str(), &encoded) != 0 || !S_ISREG(encoded.st_mode))
        return {};
    // Nanoseconds decide only within the same second. An equal time counts as up to date; an older
    // copy may hold former content and is refused.
    const auto newer_or_same = encoded.st_mtim.tv_sec != plain.st_mtim.tv_sec
                                   ? encoded.st_mtim.tv_sec > plain.st_mtim.tv_sec
                                   : encoded.st_mtim.tv_nsec >= plain.st_mtim.tv_nsec;
    if (!newer_or_same) return {};
    std::error_code ec;
    const fs::path real = fs::canonical(copy, ec);
    if (ec) return {};
    // Compares whole path components, so /srv/site2 does not count as inside /srv/site. `root`
    // must already be canonical and without a trailing slash, as it is matched against a resolved
    // path.
    const auto [r, f] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (r != root.end()) return {};  // a link leading out of the folder
    return real;
}
