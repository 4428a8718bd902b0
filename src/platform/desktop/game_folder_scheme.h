// An installed game's page is served to its web view through a URI scheme of the hub's, from the game's own
// folder and nothing else: a file:// page with file access could read every file the player can (the save,
// the permissions, other games, /etc), and one without it cannot even read the files beside it. The page's
// origin is its folder's (one per game), so its own scripts, images, sounds and fetches load as from any
// site, and a file address or a path out of the folder is refused.
#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "platform/core/expected.h"

namespace qm {

// "qmgame://game3/index.html": the host names the folder (lower case letters and digits of its name), the
// path is the file within it.
inline constexpr const char* game_folder_scheme = "qmgame";

struct FolderPage {
    std::string folder;  // absolute, with no "." or ".." left
    std::string host;
    std::string uri;  // what the view loads
};

// The page a plain file path (or a file:// URI) names, served from the folder that holds it; nothing for an
// address of another scheme or a path with no file name.
std::optional<FolderPage> folder_page_of(const std::string& address);

// The file a request's path (as the URI has it, percent-escaped) names inside `folder`: a regular file whose
// real path, symbolic links followed, lies within the folder's real path. Anything else is an error.
Expected<std::string> file_in_folder(const std::string& folder, const std::string& uri_path);

// The MIME type a page expects for a file of this name ("text/javascript" for "level.js").
std::string mime_type_of(const std::string& file_name);

// The file:// address of what `uri` names in the folder `view` serves (for the log and the player, who know
// the game by its folder); any other address as it is.
std::string file_address_of(WebKitWebView* view, const std::string& uri);

// Registers the scheme on WebKit's default context (once); it serves only views given a folder.
void register_game_folder_scheme();
// The view's requests of the scheme are answered from `page`'s folder from now on; with nothing, all are
// refused.
void serve_folder(WebKitWebView* view, const std::optional<FolderPage>& page);

}  // namespace qm
