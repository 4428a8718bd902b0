/*
 * Turns floating-point numbers into their shortest text, and text back into numbers, for the
 * to_chars and from_chars overloads of the header. Printing takes two steps: shortest_digits finds
 * digits, sign and decimal exponent, from the JavaScript engine for doubles and from printf trials
 * for floats, then format_shortest lays them out in the asked notation and copies them into the
 * caller's range. Reading goes through parse_floating, which checks the grammar itself and leaves
 * the conversion to strtod. No state is kept between calls.
 */
#include "web_compat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <emscripten.h>

// clang-format off
EM_JS(int, qm_web_exponential, (double value, char* out, int size), {
    // Number.prototype.toExponential() with no digit count gives the shortest digits that read back.
    return stringToUTF8(value.toExponential(), out, size);
});
// clang-format on

namespace qm::web {
namespace {

// "-d.ddde+X" (printf's %e or the engine's toExponential) into digits and exponent.
ShortestDigits parse_exponential(const char* text) {
    // The point is skipped and trailing zeros are cut, so "1.50e+02" becomes digits "15" with
    // exponent 2; the exponent belongs to the first digit and does not change when zeros go.
    ShortestDigits d;
    const char* p = text;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits += *p;
    if (*p == 'e') d.exponent = std::atoi(p + 1);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits == "0") d.exponent = 0;
    return d;
}

// Copies all of the text or none of it, and moves `at` on only when it fitted.
bool put(char*& at, char* last, const std::string& text) {
    if (static_cast<std::size_t>(last - at) < text.size()) return false;
    std::memcpy(at, text.data(), text.size());
    at += text.size();
    return true;
}

std::string fixed_text(double value, const ShortestDigits& d) {
    const int n = static_cast<int>(d.digits.size());
    // Digits "123" with exponent -3 give two zeros after the point: 0.00123.
    if (d.exponent < 0) return "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
    if (n <= d.exponent + 1) {
        // An integer: its exact digits, which may differ from the shortest ones padded with zeros.
        char text[400];
        // The sign is left to format_shortest, hence fabs. The largest double has 309 digits
        // before the point, which the buffer holds.
        std::snprintf(text, sizeof text, "%.0f", std::fabs(value));
        return text;
    }
    // Digits "12345" with exponent 2 split after the third digit: 123.45.
    return d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1)) + "." +
           d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
}

std::string scientific_text(const ShortestDigits& d) {
    std::string out = d.digits.substr(0, 1);
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    const int e = d.exponent < 0 ? -d.exponent : d.exponent;
    out += d.exponent < 0 ? "e-" : "e+";
    // The exponent has at least two digits, as printf writes it: 5e-07, but 1e+100.
    if (e < 10) out += '0';
    return out + std::to_string(e);
}

}  // namespace

ShortestDigits shortest_digits(double value) {
    if (!std::isfinite(value)) return {std::isnan(value) ? "nan" : "inf", 0, !std::isnan(value) && value < 0};
    char text[64];
    qm_web_exponential(value, text, sizeof text);
    ShortestDigits d = parse_exponential(text);
    d.negative = std::signbit(value);  // the engine prints -0 as "0e+0"
    return d;
}

ShortestDigits shortest_digits(float value) {
    if (!std::isfinite(value)) return {std::isnan(value) ? "nan" : "inf", 0, !std::isnan(value) && value < 0};
    char text[64];
    // Nine significant digits identify any float, so precision 8 is the last one needed; 0.1f
    // already reads back at precision 0, as "1e-01".
    for (int precision = 0; precision < 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*e", precision, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return parse_exponential(text);
}

std::to_chars_result format_shortest(char* first, char* last, double value, const ShortestDigits& d,
                                     std::chars_format format, bool choose) {
    std::string body;
    if (d.digits.empty() || d.digits.find_first_not_of("0123456789") != std::string::npos) {
        body = d.digits;  // not reached for finite values
    } else if (format == std::chars_format::hex) {
        return {last, std::errc::not_supported};
    } else if (format == std::chars_format::fixed) {
        body = fixed_text(value, d);
    } else if (format == std::chars_format::scientific) {
        body = scientific_text(d);
    } else if (choose) {
        std::string fixed = fixed_text(value, d), scientific = scientific_text(d);
        // A tie goes to fixed notation: 1000 stays "1000" against "1e+03", while 100000 becomes
        // "1e+05".
        body = scientific.size() < fixed.size() ? scientific : fixed;
    } else {
        const int n = static_cast<int>(d.digits.size());
        body = (d.exponent < -4 || d.exponent >= std::max(n, 1)) ? scientific_text(d) : fixed_text(value, d);
    }
    char* at = first;
    // Negative zero gets its sign here too, since the flag comes from the sign bit and not from a
    // comparison with zero.
    if (d.negative && !put(at, last, "-")) return {last, std::errc::value_too_large};
    if (!put(at, last, body)) return {last, std::errc::value_too_large};
    return {at, std::errc()};
}

std::from_chars_result parse_floating(const char* first, const char* last, double& value, std::chars_format format) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    const char* digits_start = p;
    while (p != last && *p >= '0' && *p <= '9') ++p;
    bool any = p != digits_start;
    if (p != last && *p == '.') {
        const char* fraction = ++p;
        while (p != last && *p >= '0' && *p <= '9') ++p;
        any = any || p != fraction;
        // ".5" and "5." both pass, but a point needs a digit on at least one side.
        if (!any) return {first, std::errc::invalid_argument};
    }
    if (!any) return {first, std::errc::invalid_argument};
    bool has_exponent = false;
    if (format != std::chars_format::fixed && p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q != last && (*q == '+' || *q == '-')) ++q;
        const char* exponent_digits = q;
        while (q != last && *q >= '0' && *q <= '9') ++q;
        // An exponent mark without digits is not part of the number: "1e+" reads as 1 and the
        // returned pointer stays on the 'e'.
        if (q != exponent_digits) {
            p = q;
            has_exponent = true;
        }
    }
    if (format == std::chars_format::scientific && !has_exponent) return {first, std::errc::invalid_argument};
    // The caller's range need not end in a null, and strtod must not read beyond what was matched
    // here: of "0x10" it gets just "0".
    const std::string text(first, p);
    // strtod sets errno on a range error but does not clear it on success, so an older ERANGE
    // would be taken for this call's. On such an error `value` keeps what it held.
    errno = 0;
    const double parsed = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE) return {p, std::errc::result_out_of_range};
    value = parsed;
    return {p, std::errc()};
}

}  // namespace qm::web
