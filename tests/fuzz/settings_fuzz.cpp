// The settings file on any bytes: read or refused with an error, never a crash; every value reads as a
// number or falls back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzz_hub.h"
#include "support/temp_dir.h"
#include "platform/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qm::test::TempDir scratch;
    const std::string path = scratch.path() + "/settings.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    // A bad file is refused with its name (the runner's start-up reports it); a good one reads every number.
    auto settings = qm::Settings::from_file(path);
    if (settings)
        for (const auto& [key, value] : settings->all()) (void)settings->get_number(key, 1.5);
    else if (settings.error().find(path) == std::string::npos)
        std::abort();
    return 0;
}
