// The web build's floating-point to_chars/from_chars against the standard's results: the same table passes
// natively (g++'s own library) and in the web build (the compatibility folder), run by node. Prints each
// wrong case; exit status 1 when there is one.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// Each helper makes one conversion, compares it with the expected result, and on a mismatch prints
// the case and adds to this count. A wrong case does not stop the run, so one run lists them all,
// and main turns the count into the exit status.
int failures = 0;

// With no format given, to_chars picks the shorter of fixed and scientific; a chars_format forces
// one. T stays float for float input, so 0.1f gives "0.1" and not the digits of its widened
// double.
template <class T, class... Format>
void to_text(T value, const char* expected, Format... format) {
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
    // to_chars writes no terminating zero, so the text ends at r.ptr.
    const std::string got = r.ec == std::errc() ? std::string(buffer, r.ptr) : "(error)";
    if (got != expected) {
        std::printf("to_chars(%.17g): got %s, expected %s\n", static_cast<double>(value), got.c_str(), expected);
        ++failures;
    }
}

void from_text(const char* text, double expected, std::size_t used, std::errc ec = std::errc()) {
    double value = -1;
    const auto r = std::from_chars(text, text + std::strlen(text), value);
    // When an error is expected only the code is compared, which is why those cases pass 0 for
    // value and length.
    const bool ok = r.ec == ec && (ec != std::errc() || (value == expected && r.ptr == text + used));
    if (!ok) {
        std::printf("from_chars(%s): got %.17g, %zu used\n", text, value, static_cast<std::size_t>(r.ptr - text));
        ++failures;
    }
}

}  // namespace

int main() {
    to_text(0.1, "0.1");
    to_text(0.1 + 0.2, "0.30000000000000004");
    to_text(100.0, "100");
    to_text(-0.0, "-0");
    to_text(1e21, "1e+21");
    to_text(1e-7, "1e-07");
    to_text(5e-324, "5e-324");
    to_text(123456.0, "123456");
    // The nearest double is 1234567890123456768, and its 19 digits are shorter than the scientific
    // form.
    to_text(1234567890123456789.0, "1234567890123456768");
    to_text(1e300, "1e+300");
    to_text(1e21, "1000000000000000000000", std::chars_format::fixed);
    to_text(1.5e-7, "0.00000015", std::chars_format::fixed);
    to_text(2.5, "2.5", std::chars_format::fixed);
    to_text(123.0, "1.23e+02", std::chars_format::scientific);
    to_text(-1e-100, "-1e-100", std::chars_format::scientific);
    to_text(0.1f, "0.1");
    to_text(16777216.0f, "16777216");
    to_text(1e10f, "1e+10");
    to_text(3.4028235e38f, "3.4028235e+38");
    from_text("1.5", 1.5, 3);
    from_text("-2.5e-3", -0.0025, 7);
    from_text("1.5x", 1.5, 3);
    from_text(".5", 0.5, 2);
    from_text("5.", 5.0, 2);
    // An exponent without digits is not part of the number, so reading stops after the 7.
    from_text("7e", 7.0, 1);
    from_text("1e400", 0, 0, std::errc::result_out_of_range);
    from_text("abc", 0, 0, std::errc::invalid_argument);
    from_text("+1", 0, 0, std::errc::invalid_argument);
    float f = 0;
    const char* small = "0.15625";
    if (std::from_chars(small, small + 7, f).ec != std::errc() || f != 0.15625f) {
        std::printf("from_chars(float %s): got %g\n", small, static_cast<double>(f));
        ++failures;
    }
    if (failures == 0) std::printf("compat: all cases hold\n");
    return failures == 0 ? 0 : 1;
}
