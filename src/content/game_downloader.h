// GameDownloader: keeps an unpacked copy of each catalogue game's package in the data folder ("Game" + n).
// Once per online start it walks the games in number order, downloads every package that is missing or older
// than the catalogue's version from the first of its three addresses that works, unpacks it and records the
// version. The installed copy of a game is replaced only by a package that unpacked completely.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/package_unpacker.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"
#include "platform/core/types.h"

namespace qm {
class Text;
class Slider;
class Worker;
}  // namespace qm
class Global;

class GameDownloader : public qm::ComponentOf<GameDownloader> {
public:
    int total_games = 100;
    qm::Ref<qm::Text> alert_text;       // outcome message; only the first of a run is shown
    qm::Ref<qm::Text> download_status;  // status line of the running download
    qm::Ref<qm::Slider> downloadSlider;  // progress across the whole walk
    std::string First_zipUrl;
    std::string Second_zipUrl;
    std::string Third_zipUrl;
    std::string extractPath;
    int game_num = 1;
    int next_game_num = 2;
    int current_game_version = 0;  // installed version of the game being examined
    int server_game_version = 1;
    std::string current_zip_url;
    // The app controller, found through the root. A Ref, so that it reads empty once that Global is gone.
    static inline qm::Ref<::Global> Global;
    // Passed to each unpacking (see PackageUnpacker::EntryGate); none in the hub, set by tests.
    PackageUnpacker::EntryGate before_unpacking_entry;

    static void describe(qm::TypeBuilder<GameDownloader>& type);

    GameDownloader() = default;
    GameDownloader(const GameDownloader&) = default;
    // The last copy waits for the replaced trees it was asked to remove, so that a hub that ends leaves none
    // behind (the next start's recovery would remove one, but a tidy folder needs no recovery).
    ~GameDownloader() override;

    void start() override;
    // Checks games from `num` upward until one needs downloading (its download then runs) or the walk ends.
    void availableilty_checker(int num);

private:
    qm::Routine Download_Start(std::string type);
    void end_walk(int n);
    void show_slider(bool shown);
    void set_alert(const std::string& text, float red, float green);
    std::string game_folder(int n) const;
    qm::Worker& cleanup();

    // Removes replaced trees; made at the first swap, shared by the component's copies.
    std::shared_ptr<qm::Worker> cleanup_;
};
