// Settings whose values are ours to choose (ids, keywords, addresses, the library name of the save file):
// read from the settings file beside the scene, each overridable at run time.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace qm {

class Settings {
public:
    // Reads a JSON object of texts; throws std::runtime_error naming the file on a bad file.
    static Settings from_file(const std::string& path);

    std::string get(const std::string& key, const std::string& fallback = "") const;
    std::optional<std::string> find(const std::string& key) const;
    void set(const std::string& key, std::string value);
    double get_number(const std::string& key, double fallback) const;
    const std::map<std::string, std::string>& all() const { return values_; }

private:
    std::map<std::string, std::string> values_;
};

}  // namespace qm
