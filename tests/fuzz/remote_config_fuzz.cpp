// The remote configuration as the server sends it, on any bytes: the hub starts, builds its catalogue and
// promoted apps (or falls back to the built-in ones), shows the level screen and walks the downloader over
// whatever rows came out, without a crash.
#include <cstdint>
#include <cstdlib>

#include "app/global.h"
#include "fuzz/fuzz_hub.h"
#include "support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = (qm::fuzz::silence_log(), true);
    (void)once;
    qm::test::TempDir scratch;
    {
        qm::fuzz::FuzzHub hub(scratch.path(), std::vector<std::uint8_t>(data, data + size));
        hub.start();
        hub.frames(30);  // the fetch, the catalogue, game_start 0.1 s later, the first games of the walk
        // Slot 0 of each list is the placeholder 1, whatever the document held.
        if (Global::games_arr.empty() || Global::more_games_arr.empty()) std::abort();
    }
    return 0;
}
