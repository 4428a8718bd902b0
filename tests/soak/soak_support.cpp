/*
 * Runs the simulator as a child process and prepares and inspects the data around such a run. A
 * set of files is a map from relative name to content, with "<dir>" as the content of a folder.
 * The map from game_files can be combined by overlay and written to disk by lay_out. The lines a
 * run collects can then be filtered or searched, and a folder checked for leftover temporary
 * files. The functions share no state, so each call stands alone.
 */
#include "soak/soak_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fs/files.h"
#include "support/temp_dir.h"

namespace qm::test {

namespace stdfs = std::filesystem;

// The child writes to a file rather than a pipe, so it cannot block on a full pipe while the loop
// below only polls. The temporary folder goes away on return, which is why the output is copied
// into the result first.
SimChild run_sim_child(const std::string& data, const std::string& script, int max_seconds) {
    TempDir temp;
    const std::string script_file = temp / "script.txt", out_file = temp / "out.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before the child can open it.
    std::ofstream(script_file) << script;
    SimChild result;
    const pid_t child = ::fork();
    if (child == 0) {
        std::FILE* out = std::freopen(out_file.c_str(), "w", stdout);
        std::FILE* err = std::freopen("/dev/null", "w", stderr);
        // A successful exec does not return. Status 127 therefore means that a redirection or the
        // exec failed, and _exit leaves without flushing stdio buffers copied from the parent.
        if (out && err) ::execl(QM_SIM, "quillmoor-sim", "--data", data.c_str(), script_file.c_str(), nullptr);
        ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
    int status = 0;
    // The kernel's peak for the child counts the copy of this process it was before exec; the peak of the
    // sim's own memory is its high-water mark, read while it runs.
    const std::string status_file = "/proc/" + std::to_string(child) + "/status";
    // With WNOHANG, 0 means the child is still running. A run that ends before the first useful
    // sample leaves the peak at 0.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        std::ifstream proc(status_file);
        bool exec_done = false;  // before exec, the numbers are those of the copy of this process
        for (std::string line; std::getline(proc, line);) {
            // The Name line comes before VmHWM, so the flag is settled when the number is reached.
            // The kernel cuts this name to 15 characters, and "quillmoor-sim" has 13.
            if (line.rfind("Name:", 0) == 0) exec_done = line.find("quillmoor-sim") != std::string::npos;
            // stol skips the padding and stops at the unit: "VmHWM:    5120 kB" gives 5120.
            if (exec_done && line.rfind("VmHWM:", 0) == 0)
                result.peak_rss_kib = std::max(result.peak_rss_kib, std::stol(line.substr(6)));
        }
        if (std::chrono::steady_clock::now() > until) {
            result.timed_out = true;
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A normal exit keeps its code, such as 127 from above, while death by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out_file);
    for (std::string line; std::getline(in, line);) result.lines.push_back(line);
    return result;
}

std::map<std::string, std::string> game_files(int game, int version) {
    const std::string tag = "game " + std::to_string(game) + " version " + std::to_string(version);
    std::map<std::string, std::string> files{{"index.html", "<html>" + tag + "</html>"}, {"Build", "<dir>"}};
    // Enough files that unpacking takes a while, so kills land in the middle of it.
    for (int i = 0; i < 40; ++i)
        files["Build/part" + std::to_string(i) + ".js"] = "// " + tag + "\n" + std::string(2000, 'a' + i % 26);
    // This file has no counterpart in other versions, so version 2 laid over version 1 must still
    // contain it, with the version 1 text.
    if (version == 1) files["Build/old.dat"] = "left by " + tag;
    return files;
}

void lay_out(const std::string& folder, const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) {
        const stdfs::path p = stdfs::path(folder) / name;
        if (content == "<dir>") {
            stdfs::create_directories(p);
        } else {
            // Parents are created here too, so a map need not list its folders.
            stdfs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << content;
        }
    }
}

std::map<std::string, std::string> overlay(std::map<std::string, std::string> base,
                                           const std::map<std::string, std::string>& over) {
    // On a name in both maps `over` wins, and names found just in `base` stay.
    for (const auto& [name, content] : over) base[name] = content;
    return base;
}

std::string config_offering(const std::vector<std::string>& addresses, int version) {
    nlohmann::json games = nlohmann::json::object(), first = nlohmann::json::object(),
                   none = nlohmann::json::object();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Keys count from 1: addresses[0] becomes "Game1".
        const std::string key = "Game" + std::to_string(i + 1);
        games[key] = {{"Game_Name", key}, {"Icon_Link", "v"}, {"Game_Link", "http://127.0.0.1:1/" + key}};
        first[key] = {{"Version", version}, {"Zip_Link", addresses[i]}};
        none[key] = {{"Zip_Link", ""}};
    }
    return nlohmann::json{{"Games_Json", games}, {"First_Zip", first}, {"Second_Zip", none}, {"Third_Zip", none}}
        .dump();
}

std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match just at the start of the line.
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms do not throw: a missing folder gives an empty list, and a failed step
    // ends the walk.
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".", 0) == 0 && name.find(".tmp-") != std::string::npos) out.push_back(name);
    }
    return out;
}

long soak_count(const char* variable, long fallback) {
    const char* value = std::getenv(variable);
    // An unset or empty variable gives the fallback.
    return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

}  // namespace qm::test
