// The desktop hub's command line: its options, the help and version texts, and usage errors that name what
// was wrong. Kept apart from the window so that it is read (and tested) without a display.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/log.h"
#include "platform/settings/settings.h"

namespace qm {

struct DesktopOptions {
    std::string data;  // empty: the platform's user data folder
    std::string scene;
    std::string settings;
    std::vector<std::pair<std::string, std::string>> overrides;
    int screen_width = 0, screen_height = 0;  // 0: the window's size at start
    bool offline = false;
    bool verbose = false;
    bool console = false;  // the debug console shows from the start (where it is allowed)
    // Not in the help: for the project's look checks and its install test.
    std::string screenshot;
    double screenshot_after = 2;
    std::vector<std::string> press;  // controls tapped in turn, each as soon as it is shown (--press PATH)
};

// What the help names as defaults, and the version it prints.
struct DesktopDefaults {
    std::string assets_dir;  // scene and settings files default to files of this folder
    std::string data_dir;    // the data folder without --data
    std::string version;
    std::string user_settings;  // the user's own settings file ($XDG_CONFIG_HOME/quillmoor/settings.json)
};

inline constexpr int usage_error_status = 2;

// Reads argv into `options`. Returns -1 to go on, or the status to exit with: 0 after --help or --version
// (printed on `out`), 2 after a usage error (a sentence naming it on `err`).
int parse_desktop_options(int argc, const char* const* argv, const DesktopDefaults& defaults,
                          DesktopOptions& options, std::ostream& out, std::ostream& err);

// The settings the hub runs with: the settings file, then the keys of the user's own settings file where it
// exists, then the command line's overrides; "bundled_games" defaults to the assets' "games" folder where the
// install carries one. False (a sentence on `err`) when a file cannot be read.
bool read_desktop_settings(const DesktopOptions& options, const DesktopDefaults& defaults, Settings& settings,
                           std::ostream& err);

std::string desktop_help(const DesktopDefaults& defaults);

// The application id a launch registers on the session bus: one per data folder, so that a second launch on
// the same folder hands over to the running hub and one on another folder runs a hub of its own. The default
// folder keeps the installed id (the one its desktop file and notifications carry).
std::string desktop_application_id(const std::string& data_folder, const std::string& default_folder);

// The desktop runner's log: warnings and errors, and the debug log's plain lines only when `verbose`; each
// line with its level in front and with secrets and address queries cut out.
LogSink desktop_log_sink(bool verbose, std::ostream& out);

}  // namespace qm
