// The settings file on any bytes: read or refused with an error, never a crash; every value reads as a
// number or falls back.
#include <cstdint>
#include <cstdio>
#include <exception>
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
    try {
        qm::Settings settings = qm::Settings::from_file(path);
        for (const auto& [key, value] : settings.all()) (void)settings.get_number(key, 1.5);
    } catch (const std::runtime_error&) {
        // a bad file is refused with its name: the runner's start-up reports it
    }
    return 0;
}
