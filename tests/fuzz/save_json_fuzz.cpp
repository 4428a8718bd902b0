// The save tool's JSON form on any text: never a crash, and a record it accepts writes a save file that reads
// back as that record.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "app/save/save_json.h"
#include "app/save/save_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return 0;
    auto save = qm::save_from_json(json);
    if (!save) return 0;
    qm::DecodeResult back = qm::decode_save(qm::encode_save(*save, "Quillmoor"));
    if (!back || !(*back.save == *save)) std::abort();
    return 0;
}
