/*
 * Loads the saved answers into a map once and answers every question from that map, without
 * reading the file again. An answer goes into the map first and the whole map is then written out,
 * so it holds for this run even when the write fails.
 */
#include "platform/permissions/kept_answers.h"

#include <nlohmann/json.hpp>

#include "platform/core/log.h"

namespace qm {

KeptAnswers::KeptAnswers(Files& files, const std::string& data_folder)
    : files_(files), file_(path_join(data_folder, "permissions.json")) {
    auto bytes = files_.read_all(file_);
    if (!bytes) return;
    // The last argument turns exceptions off: malformed text gives a discarded value, which is no
    // object and so takes the same path as valid JSON of another kind.
    auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!doc.is_object()) {
        debug_warning(concat("the permission answers in ", file_, " cannot be read; every permission asks again"));
        return;
    }
    // An entry that is not a boolean is skipped, which leaves its name neither granted nor
    // refused.
    for (auto& [name, granted] : doc.items())
        if (granted.is_boolean()) answers_[name] = granted.get<bool>();
}

bool KeptAnswers::granted(const std::string& name) const {
    auto it = answers_.find(name);
    return it != answers_.end() && it->second;
}

bool KeptAnswers::refused(const std::string& name) const {
    auto it = answers_.find(name);
    return it != answers_.end() && !it->second;
}

void KeptAnswers::keep(const std::string& name, bool granted) {
    answers_[name] = granted;
    nlohmann::json doc = nlohmann::json::object();
    for (auto& [n, g] : answers_) doc[n] = g;
    std::string text = doc.dump(2) + "\n";
    if (!files_.write_atomic(file_, std::vector<std::uint8_t>(text.begin(), text.end())))
        debug_error(concat("cannot keep the permission answers in ", file_));
}

}  // namespace qm
