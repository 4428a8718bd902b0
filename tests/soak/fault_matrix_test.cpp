// The package downloader against a hostile loopback server, driven as a player meets it: an online start of
// quillmoor-sim whose catalogue offers an update of the installed game 1 from one address that misbehaves in
// one way. Whatever the server does, a sound hub ends its walk with the old install intact and playable, the
// update not recorded, nothing written outside the game's folder, and its peak memory under 64 MiB.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "content/package_store.h"
#include "platform/fs/data_lock.h"
#include "soak/hostile_server.h"
#include "soak/raw_zip.h"
#include "soak/soak_support.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/zip_builder.h"

namespace qm::test {
namespace {

namespace stdfs = std::filesystem;
using Connection = HostileServer::Connection;

constexpr long memory_bound_kib = 64 * 1024;
constexpr std::uint32_t package_cap = 16 * 1024 * 1024;  // max_package_bytes for these runs

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<RawEntry> entries_of(const std::map<std::string, std::string>& files) {
    std::vector<RawEntry> out;
    for (const auto& [name, content] : files)
        out.push_back(content == "<dir>" ? RawEntry{name + "/", "", false} : RawEntry{name, content});
    return out;
}

std::string sound_package() { return text_of(raw_zip(entries_of(game_files(1, 2)))); }

// The package with `extra` entries added after its own.
std::string package_with(std::vector<RawEntry> extra) {
    auto entries = entries_of(game_files(1, 2));
    entries.insert(entries.end(), extra.begin(), extra.end());
    return text_of(raw_zip(entries));
}

std::string low_entropy(std::size_t size) {
    std::string data(size, 'a');
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < size; i += 7) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>('a' + (x >> 16) % 16);
    }
    return data;
}

struct Context {
    HostileServer& server;
    std::string outside;  // a folder beside the data folder: where an escaping write would land
    // Serves `behaviour` at a path of its own; returns its address.
    std::string at(HostileServer::Behaviour behaviour) {
        server.on("/pkg", std::move(behaviour));
        return server.url("/pkg");
    }
    std::string serving(std::string body) {
        server.serve("/pkg", std::move(body));
        return server.url("/pkg");
    }
};

struct MatrixCase {
    const char* name;
    std::function<std::string(Context&)> address;  // the package address the catalogue gives
    bool installs = false;                          // the one sound case: the update must go in
};

const MatrixCase cases[] = {
    {"sound_package", [](Context& c) { return c.serving(sound_package()); }, true},
    {"refused", [](Context&) { return "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/pkg"; }},
    {"reset_mid_body",
     [](Context& c) {
         return c.at([body = sound_package()](Connection& k) {
             k.send_head("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n");
             k.send(std::string_view(body).substr(0, body.size() / 2));
             k.reset();
         });
     }},
    {"status_404",
     [](Context& c) {
         return c.at([](Connection& k) {
             k.send_head("HTTP/1.1 404 Not Found", "Content-Length: 9\r\n") && k.send("not found");
         });
     }},
    {"status_500",
     [](Context& c) {
         return c.at([](Connection& k) {
             k.send_head("HTTP/1.1 500 Internal Server Error", "Content-Length: 4\r\n") && k.send("oops");
         });
     }},
    {"stall_before_headers", [](Context& c) { return c.at([](Connection& k) { k.hold(); }); }},
    {"stall_in_body",
     [](Context& c) {
         return c.at([body = sound_package()](Connection& k) {
             k.send_head("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n");
             k.send(std::string_view(body).substr(0, body.size() / 2));
             k.hold();
         });
     }},
    {"truncated",
     [](Context& c) {
         return c.at([body = sound_package()](Connection& k) {
             k.send_head("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n");
             k.send(std::string_view(body).substr(0, body.size() - 100));
         });
     }},
    {"content_length_too_short",
     [](Context& c) {
         return c.at([body = sound_package()](Connection& k) {
             k.send_head("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(body.size() / 2) + "\r\n");
             k.send(body);
         });
     }},
    {"crc_error",
     [](Context& c) {
         auto entries = entries_of(game_files(1, 2));
         for (auto& e : entries) e.deflate = false;
         auto bytes = raw_zip(entries);
         const auto at = find_bytes(bytes, "game 1 version 2</html>");
         bytes[at] ^= 0x20;  // the page's bytes no longer match its checksum
         return c.serving(text_of(bytes));
     }},
    {"names_that_climb_out",
     [](Context& c) {
         return c.serving(package_with({{"../../../../escape.txt", "out"}, {"Build/../../escape2.txt", "out"}}));
     }},
    {"absolute_names",
     [](Context& c) { return c.serving(package_with({{c.outside + "/absolute.txt", "out"}})); }},
    {"backslashes",
     [](Context& c) {
         return c.serving(package_with({{"..\\..\\..\\..\\escape.txt", "out"}, {"Build\\back.js", "x"}}));
     }},
    {"links",
     [](Context& c) {
         std::vector<ZipEntryData> entries;
         for (const auto& [name, content] : game_files(1, 2))
             entries.push_back(content == "<dir>" ? ZipEntryData{name + "/", ""} : ZipEntryData{name, content});
         entries.push_back({"Build/link", "../../../../outside", false, true});
         return c.serving(text_of(make_zip(entries)));
     }},
    {"ratio_bomb",  // over 1000:1 as a whole, under the size cap: deflate's best is about 1030:1
     [](Context& c) {
         return c.serving(text_of(raw_zip({{"index.html", "<html>bomb</html>"},
                                           {"Build/zeros.bin", std::string(15 << 20, '\0')}})));
     }},
    {"overlap_bomb",
     [](Context& c) {
         auto entries = entries_of(game_files(1, 2));
         const int shared = static_cast<int>(entries.size());
         entries.push_back({"Build/data0.bin", low_entropy(3 << 20)});
         for (int i = 1; i < 4; ++i)
             entries.push_back({"Build/data" + std::to_string(i) + ".bin", "", true, {}, shared});
         return c.serving(text_of(raw_zip(entries)));
     }},
    {"huge_declared_size",
     [](Context& c) { return c.serving(package_with({{"Build/huge.bin", "small", true, 0xfffffff0u}})); }},
    {"duplicate_names",
     [](Context& c) { return c.serving(package_with({{"index.html", "<html>the other page</html>"}})); }},
    {"not_a_zip", [](Context& c) { return c.serving(low_entropy(5000)); }},
    {"empty_body", [](Context& c) { return c.serving(""); }},
    {"endless_body",
     [](Context& c) {
         return c.at([](Connection& k) {
             k.send_head("HTTP/1.1 200 OK", "Content-Type: application/zip\r\n");
             const std::string chunk(64 * 1024, 'z');
             for (int i = 0; i < 4096 && k.send(chunk); ++i) {
             }  // 256 MiB at most, so the case ends even against a hub without a cap
         });
     }},
    {"redirect_loop",
     [](Context& c) {
         const std::string self = c.server.url("/pkg");
         return c.at([self](Connection& k) {
             k.send_head("HTTP/1.1 302 Found", "Location: " + self + "\r\nContent-Length: 0\r\n");
         });
     }},
    {"redirect_to_file",
     [](Context& c) {
         std::ofstream(c.outside + "/valid.zip", std::ios::binary) << sound_package();
         const std::string target = "file://" + c.outside + "/valid.zip";
         return c.at([target](Connection& k) {
             k.send_head("HTTP/1.1 302 Found", "Location: " + target + "\r\nContent-Length: 0\r\n");
         });
     }},
    {"garbage_status_line",
     [](Context& c) { return c.at([](Connection& k) { k.send("HTTX/9.9 banana\r\n\r\nhello"); }); }},
};

void PrintTo(const MatrixCase& c, std::ostream* out) { *out << c.name; }

// What differs between two trees, briefly (names only), for failure messages.
std::string difference(const std::map<std::string, std::string>& found,
                       const std::map<std::string, std::string>& expected) {
    std::string out;
    for (const auto& [name, content] : found)
        if (!expected.count(name)) out += " +" + name;
        else if (expected.at(name) != content) out += " ~" + name;
    for (const auto& [name, content] : expected)
        if (!found.count(name)) out += " -" + name;
    return out.empty() ? " (none)" : out;
}

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FaultMatrix, TheOldInstallSurvivesAndNothingEscapes) {
    const MatrixCase& c = GetParam();
    TempDir scratch;
    // The data folder sits four levels down, so that names climbing out of the game folder land in the scratch.
    const std::string data = scratch / "a/b/c/data", outside = scratch / "outside";
    stdfs::create_directories(data);
    stdfs::create_directories(outside);
    std::ofstream(outside + "/keep.txt") << "untouched";
    lay_out(data + "/Game1", game_files(1, 1));
    write_save(data, save_with_games(1, 1));

    HostileServer server;
    Context context{server, outside};
    const std::string address = c.address(context);
    server.serve("/config.json", config_offering({address}, 2));
    const auto outside_before = folder_tree(outside);
    const auto installed = folder_tree(data + "/Game1");

    // A frame with a transfer in flight waits until the server's bytes so far are in (bounded by the stall
    // time-out), so an endless body passes the cap within a frame or two on any machine.
    SimChild run = run_sim_child(data, "online\nsetting remote_config_url " + server.url("/config.json") +
                                           "\nsetting http_connect_timeout 1\nsetting http_stall_timeout 1\n"
                                           "setting max_package_bytes " + std::to_string(package_cap) +
                                           "\nstart\nwait 6\ndump\n");
    std::cout << "[ matrix ] " << c.name << ": peak RSS " << run.peak_rss_kib << " KiB" << std::endl;
    ASSERT_FALSE(run.timed_out) << c.name << ": the hub hung";
    ASSERT_EQ(run.status, 0) << c.name;
    auto states = starting(run.lines, "state: ");
    ASSERT_FALSE(states.empty());
    auto state = nlohmann::json::parse(states.back().substr(7));
    EXPECT_FALSE(state["visible"]["downloadSlider"].get<bool>()) << c.name << ": the walk ended";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(run.peak_rss_kib, memory_bound_kib) << c.name << ": memory is bounded";
#endif

    auto game = folder_tree(data + "/Game1");
    game.erase(install_marker);  // the seal of a whole install, not one of the game's files
    if (c.installs) {
        EXPECT_EQ(state["current_game_version"][1], 2);
        const auto expected = overlay(installed, game_files(1, 2));
        EXPECT_TRUE(game == expected) << difference(game, expected);
    } else {
        EXPECT_EQ(state["current_game_version"][1], 1) << c.name << ": the update is not recorded";
        EXPECT_TRUE(game == installed)
            << c.name << ": the old install is intact; changed:" << difference(game, installed);
    }
    EXPECT_TRUE(folder_tree(outside) == outside_before)
        << c.name << ": nothing written outside; changed:" << difference(folder_tree(outside), outside_before);
    for (const auto& [path, content] : folder_tree(scratch.path())) {
        if (path.rfind("outside", 0) == 0) continue;
        const bool allowed = path == "a" || path == "a/b" || path == "a/b/c" || path == "a/b/c/data" ||
                             path.rfind("a/b/c/data/Game1", 0) == 0 || path == "a/b/c/data/Quillmoor.txt" ||
                             path == "a/b/c/data/remote-config.cache.json" ||
                             path == std::string("a/b/c/data/") + DataLock::file_name;
        EXPECT_TRUE(allowed) << c.name << ": " << path << " was written";
        EXPECT_NE(content, "<link>") << c.name << ": " << path;
    }

    SimChild play = run_sim_child(data, "offline\nstart\nwait 3.3\nlevel 1\nframes 3\n");
    EXPECT_TRUE(has_line(play.lines, "webview: load " + data + "/Game1/index.html"))
        << c.name << ": the installed game plays";
}

INSTANTIATE_TEST_SUITE_P(Downloader, FaultMatrix, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
