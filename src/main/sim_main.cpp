// quillmoor-sim: the headless hub. See docs/sim.md.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "main/runtime.h"
#include "main/sim.h"
#include "platform/fs/data_lock.h"

namespace fs = std::filesystem;

namespace {

// Gives back 2, the exit status for a wrong command line, so callers can return it directly. The
// --help branch drops that value and returns 0.
int usage() {
    std::cerr << "usage: quillmoor-sim [--data DIR] [--scene FILE] [--settings FILE] [SCRIPT]\n";
    return 2;
}

}  // namespace

// Reads the options, secures a data folder, takes its lock and then feeds the script, or standard
// input if none is named, to a Sim. Exit status 2 stands for a bad command line or an unreadable
// script and 1 for trouble with the data folder; otherwise it is what the run returned.
int main(int argc, char** argv) {
    std::string data, scene = qm::default_assets_dir() + "/scene.json",
                      settings = qm::default_assets_dir() + "/settings.json", script;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An empty word is a slip in the caller's quoting; read as "no script" it would silently wait on stdin.
        if (a.empty()) {
            std::cerr << "quillmoor-sim: an empty argument (usage: quillmoor-sim [--data DIR] [--scene FILE] "
                         "[--settings FILE] [SCRIPT])\n";
            return 2;
        }
        // Takes the next word as the option's value and moves i past it, so the loop does not read
        // it again as an argument. A missing or empty word fails and leaves the default in place.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return false;
            out = argv[++i];
            return true;
        };
        if (a == "--data") {
            if (!value(data)) return usage();
        } else if (a == "--scene") {
            if (!value(scene)) return usage();
        } else if (a == "--settings") {
            if (!value(settings)) return usage();
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (a[0] == '-') {
            return usage();
        } else if (script.empty()) {
            script = a;
        } else {
            return usage();
        }
    }
    // Asked early because on some systems a folder can be opened as an ifstream and then simply
    // yields no lines. A path that does not exist passes here and is reported when it is opened.
    if (std::error_code ec; !script.empty() && fs::is_directory(script, ec)) {
        std::cerr << "quillmoor-sim: " << script << " is a folder, not a script\n";
        return 2;
    }
    bool temporary = data.empty();
    if (temporary) {
        std::string tmpl = (fs::temp_directory_path() / "quillmoor-sim-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer itself, so tmpl holds the real folder name
        // afterwards.
        if (!mkdtemp(tmpl.data())) {
            std::cerr << "quillmoor-sim: cannot make a temporary data folder\n";
            return 1;
        }
        data = tmpl;
    } else {
        std::error_code ec;
        // The error code is not looked at: the check that follows settles whether there is a
        // folder, be it new or already there.
        fs::create_directories(data, ec);
        if (!fs::is_directory(data)) {
            std::cerr << "quillmoor-sim: " << data << " is not a folder\n";
            return 1;
        }
    }
    // Held until the end: a second hub on the same folder would save over this one's progress.
    const auto taken = qm::DataLock::take(data);
    if (!taken) {
        std::cerr << "quillmoor-sim: " << taken.error() << '\n';
        std::error_code ec;
        // Only a folder made by this run is removed; one named with --data is left alone.
        if (temporary) fs::remove_all(data, ec);
        return 1;
    }
    const qm::DataLock& lock = **taken;
    // The lock object can exist without being held; the run then goes on with a warning.
    if (!lock.held()) std::cerr << "quillmoor-sim: warning: " << lock.warning() << '\n';
    int status = 0;
    {
        // The enclosing block ends the Sim before the temporary folder is deleted below, so its
        // destructor still finds the folder in place.
        qm::Sim sim({data, scene, settings}, std::cout);
        if (script.empty()) {
            status = sim.run(std::cin, std::cerr);
        } else {
            std::ifstream in(script);
            if (!in) {
                std::cerr << "quillmoor-sim: cannot read " << script << '\n';
                // Sets the status and does not return, so that the temporary folder is still
                // cleaned up.
                status = 2;
            } else {
                status = sim.run(in, std::cerr);
            }
        }
    }
    if (temporary) {
        std::error_code ec;
        fs::remove_all(data, ec);
    }
    return status;
}
