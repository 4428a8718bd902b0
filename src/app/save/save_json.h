// The save record as JSON, for the support tool: members by name, lists as {"items", "capacity", "version"},
// arrays as arrays, absent members omitted and members stored as null shown as null.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/save/save_record.h"
#include "platform/core/expected.h"

namespace qm {

nlohmann::ordered_json save_to_json(const SaveData& save, const std::vector<std::string>& null_members = {});

// Reads the shape save_to_json makes into a complete record (every member required, unknown members refused).
// A list without "capacity" or "version" gets what inserting its items one by one gives; a problem is the
// error, in words for the tool's user.
Expected<SaveData> save_from_json(const nlohmann::ordered_json& json);

}  // namespace qm
