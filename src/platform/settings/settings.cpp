/*
 * Loads a flat JSON object of texts into a map and hands the values out as texts or as numbers.
 * The map holds only texts: a number is parsed anew on each get_number, and the table of number
 * settings gives the range its key must meet. check_numbers applies the same parse and range test,
 * and from_file runs it before returning. set stores without testing, so check_numbers has to run
 * again after overrides; otherwise a bad one shows up only as get_number quietly returning its
 * fallback.
 */
#include "platform/settings/settings.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace qm {
namespace {

// The settings the hub reads as numbers, with what each may hold. Anything outside is refused at start-up
// rather than cast: a cap of -1 or 1e400 must not become "no cap".
struct NumberSetting {
    const char* key;
    double min;
    double max;
    bool whole;
    const char* meaning;
};

constexpr double max_bytes = 9007199254740992.0;  // 2^53: every whole number up to it is exact
constexpr double max_seconds = 86400;

constexpr NumberSetting number_settings[] = {
    {"http_connect_timeout", 0.001, max_seconds, false, "seconds, more than 0 and at most 86400"},
    {"http_stall_timeout", 0.001, max_seconds, false, "seconds, more than 0 and at most 86400"},
    {"remote_config_deadline", 0.001, max_seconds, false, "seconds, more than 0 and at most 86400"},
    {"max_package_bytes", 1, max_bytes, true, "a whole number of bytes from 1 to 2^53"},
    {"max_config_bytes", 1, max_bytes, true, "a whole number of bytes from 1 to 2^53"},
    {"max_feed_bytes", 1, max_bytes, true, "a whole number of bytes from 1 to 2^53"},
    {"max_image_bytes", 1, max_bytes, true, "a whole number of bytes from 1 to 2^53"},
    {"max_icon_pixels", 1, 1099511627776.0, true, "a whole number of pixels from 1 to 2^40"},
    {"max_picture_pixels", 1, 1099511627776.0, true, "a whole number of pixels from 1 to 2^40"},
    {"max_push_event_bytes", 1, max_bytes, true, "a whole number of bytes from 1 to 2^53"},
    {"max_ad_description_bytes", 1, max_bytes, true, "a whole number of bytes from 1 to 2^53"},
    {"max_ad_creative_bytes", 1, max_bytes, true, "a whole number of bytes from 1 to 2^53"},
};

// A null result means the key has no limits, not that it is unknown to the map. The pointer leads
// into the constant table, so it stays valid.
const NumberSetting* number_setting(const std::string& key) {
    for (const NumberSetting& n : number_settings)
        if (key == n.key) return &n;
    return nullptr;
}

// The number must fill the whole text: "12" gives 12, while "", "+12", "12 " and "12MB" give
// nothing. from_chars ignores the locale, so the decimal mark is a point on every machine.
std::optional<double> parse_number(const std::string& s) {
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reads "inf" and "nan" without an error, so the finite test is what refuses them;
    // 1e400 already fails as out of range.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool usable(const NumberSetting& n, double v) {
    return v >= n.min && v <= n.max && (!n.whole || std::floor(v) == v);
}

}  // namespace

Expected<Settings> Settings::from_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) return Error{path + ": cannot be read"};
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions switched off, malformed text, an empty file included, comes back as a
    // discarded value, which the next line turns into an error.
    nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return Error{path + ": not a JSON object"};
    Settings s;
    s.source_ = path;
    for (auto& [key, value] : doc.items()) {
        if (!value.is_string()) {
            std::string shown = value.dump();
            if (shown.size() > 80) shown = shown.substr(0, 80) + "...";
            return Error{path + ": /" + key + ": a setting's value is a text, not " + shown};
        }
        s.values_[key] = value.get<std::string>();
    }
    if (auto numbers = s.check_numbers(); !numbers) return Error{numbers.error()};
    return s;
}

std::string Settings::get(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

std::optional<std::string> Settings::find(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void Settings::set(const std::string& key, std::string value) {
    values_[key] = std::move(value);
    overridden_.insert(key);
}

double Settings::get_number(const std::string& key, double fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    std::optional<double> v = parse_number(it->second);
    if (!v) return fallback;
    const NumberSetting* n = number_setting(key);
    // A key outside the table has no range to meet, so whatever finite number it holds is
    // returned.
    return !n || usable(*n, *v) ? *v : fallback;
}

// Stops at the first bad setting in table order. An absent key passes, since get_number then
// answers with its caller's fallback.
Expected<void> Settings::check_numbers() const {
    for (const NumberSetting& n : number_settings) {
        auto it = values_.find(n.key);
        if (it == values_.end()) continue;
        std::optional<double> v = parse_number(it->second);
        if (v && usable(n, *v)) continue;
        std::string shown = it->second.size() > 80 ? it->second.substr(0, 80) + "..." : it->second;
        const std::string file = source_.empty() ? std::string("the settings") : source_;
        const std::string where = overridden_.count(n.key) ? file + ", as overridden" : file;
        return Error{where + ": /" + n.key + ": \"" + shown + "\" is not a usable number (" + n.meaning + ")"};
    }
    return {};
}

}  // namespace qm
