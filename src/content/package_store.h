// The installed packages on disk: "GameN" is what plays, "GameN.staging" an update being unpacked,
// "GameN.old" the installed tree during the swap, "GameN.download" the archive as it arrives.
#pragma once

#include <string>

namespace qm {
class Files;
class Worker;
}

// Puts right what an interrupted update left of one game: the installed tree back in place, the staging and
// old trees gone.
void recover_leftovers(qm::Files& files, const std::string& game);
// The same for every game folder in the data folder; run at every start, online or not.
void recover_all_leftovers(qm::Files& files, const std::string& data_folder);
// Swaps the unpacked staging folder in for the game folder; false (with an error line) when it could not,
// the installed tree then as it was. The replaced tree is removed on `cleanup` when given (else at once), as
// removing thousands of files would hold up a frame; a stop meanwhile leaves it to recover_leftovers.
bool put_in_place(qm::Files& files, const std::string& staging, const std::string& game, qm::Worker* cleanup);
// Where the archive of a game is downloaded to, and the files that come with it.
std::string download_path(const std::string& game);
void remove_download(qm::Files& files, const std::string& game);
