/*
 * Reads the list from left to right, cuts each piece to the body as inclusive positions, and only
 * then sorts and joins what is left. A syntax error ends the reading at once with the default
 * answer, the whole body, even after good pieces. A valid piece outside the body leaves no span,
 * so having pieces but no spans is what marks a request as unsatisfiable.
 */
#include "byte_ranges.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t max_pieces = 100;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Digits only; a value past 64 bits saturates (it is past the end of any body).
bool digits(std::string_view s, std::uint64_t& out) {
    if (s.empty()) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so nothing wraps. Once saturated, the value stays there
        // whatever digits follow.
        out = out > (std::numeric_limits<std::uint64_t>::max() - d) / 10 ? std::numeric_limits<std::uint64_t>::max()
                                                                         : out * 10 + d;
    }
    return true;
}

}  // namespace

RangeAnswer answer_range(std::string_view header, std::uint64_t size) {
    header = trim(header);
    const auto eq = header.find('=');
    if (eq == std::string_view::npos) return {};
    const std::string_view unit = header.substr(0, eq);
    if (unit.size() != 5 || !std::equal(unit.begin(), unit.end(), "bytes", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
        return {};

    struct Span {
        std::uint64_t first, last;
    };
    std::vector<Span> spans;
    std::size_t pieces = 0;
    bool suffix_asked = false;
    std::string_view rest = header.substr(eq + 1);
    for (;;) {
        const auto comma = rest.find(',');
        const std::string_view piece = trim(rest.substr(0, comma));
        if (!piece.empty()) {
            // Empty pieces, as in "0-5,,9-", are skipped and not counted.
            if (++pieces > max_pieces) return {};
            const auto dash = piece.find('-');
            if (dash == std::string_view::npos) return {};
            const std::string_view left = piece.substr(0, dash), right = piece.substr(dash + 1);
            std::uint64_t a = 0, b = 0;
            if (left.empty()) {  // the last b bytes
                if (!digits(right, b)) return {};
                if (b > 0) suffix_asked = true;
                // Over 1000 bytes, "-200" gives 800 to 999 and "-5000" gives 0 to 999. "-0" is
                // valid but adds no span.
                if (b > 0 && size > 0) spans.push_back({size - std::min(b, size), size - 1});
            } else {
                if (!digits(left, a) || (!right.empty() && (!digits(right, b) || b < a))) return {};
                if (a < size) spans.push_back({a, right.empty() ? size - 1 : std::min(b, size - 1)});
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (pieces == 0) return {};
    if (spans.empty()) {
        // An empty body has nothing to cut a suffix from, but the whole of it is what was asked.
        if (size == 0 && suffix_asked) return {};
        return {RangeAnswer::unsatisfiable};
    }
    std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.first < y.first; });
    Span joined = spans[0];
    for (const Span& s : spans) {
        // Positions are inclusive, so 0-99 and 100-199 touch and join. Adding 1 cannot wrap, as
        // `last` is at most size - 1.
        if (s.first > joined.last + 1) return {};  // apart: several parts, which this server sends as the whole
        joined.last = std::max(joined.last, s.last);
    }
    return {RangeAnswer::partial, joined.first, joined.last};
}
