// The installed packages on disk: "GameN" is what plays, "GameN.staging" an update being unpacked,
// "GameN.old" the installed tree during the swap, "GameN.download" the archive as it arrives.
#pragma once

#include <string>

namespace qm {
class Files;
class Worker;
}

// The file an unpacked tree gets once everything in it is durable, the last thing written into it: a game
// folder that holds it is whole, whatever a power cut did to the order in which the disk took the rest.
inline constexpr const char* install_marker = ".installed";

// Makes the unpacked staging tree durable (every file's content and every folder's names; the files began
// to be written out as they were closed) and then writes the marker into it, durably. On the unpacker's
// thread: that is no work for a frame. False when the disk refused any of it.
bool seal_staging(qm::Files& files, const std::string& staging);
// Puts right what an interrupted update left of one game: the installed tree back in place unless the tree
// in the game folder is a whole, sealed one; the staging and old trees gone.
void recover_leftovers(qm::Files& files, const std::string& game);
// The same for every game folder in the data folder; run at every start, online or not.
void recover_all_leftovers(qm::Files& files, const std::string& data_folder);
// Swaps the sealed staging folder in for the game folder ("GameN" moves to "GameN.old") and syncs the data
// folder, so that the swap is durable before the caller records the version; false (with an error line) when
// it could not, the installed tree then as it was.
bool put_in_place(qm::Files& files, const std::string& staging, const std::string& game);
// Removes the replaced tree ("GameN.old"), the last step of an update, once the version is saved: on
// `cleanup` when given (else at once), as removing thousands of files would hold up a frame; a stop meanwhile
// leaves it to recover_leftovers.
void remove_replaced(qm::Files& files, const std::string& game, qm::Worker* cleanup);
// Where the archive of a game is downloaded to, and the files that come with it.
std::string download_path(const std::string& game);
void remove_download(qm::Files& files, const std::string& game);
