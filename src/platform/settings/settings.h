// Settings whose values are ours to choose (ids, keywords, addresses, the library name of the save file, the
// caps on what the hub takes from outside): read from the settings file beside the scene, each overridable at
// run time.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/core/expected.h"

namespace qm {

class Settings {
public:
    // Reads a JSON object of texts; an error naming the file on a bad file, a value that is not a text or a
    // number setting that is not a usable number.
    static Expected<Settings> from_file(const std::string& path);

    std::string get(const std::string& key, const std::string& fallback = "") const;
    std::optional<std::string> find(const std::string& key) const;
    // An override: a bad number in it is named as the override's by check_numbers.
    void set(const std::string& key, std::string value);
    // The number a setting holds; `fallback` when it is absent or not a usable number for its key.
    double get_number(const std::string& key, double fallback) const;
    const std::map<std::string, std::string>& all() const { return values_; }

    // An error naming the file (or the override), the key and the value when a setting the hub reads as a
    // number (a byte cap, a time-out, a pixel budget) is not a usable one: not a number, not finite, out of
    // its range or, for counts, not whole. Runners call it once the overrides are in.
    Expected<void> check_numbers() const;

private:
    std::string source_;
    std::set<std::string> overridden_;
    std::map<std::string, std::string> values_;
};

}  // namespace qm
