// The package downloader against the plain tools: packages of about 4, 40 and 400 MiB (1,500 files up to
// 40 MiB, 15,000 at 400 MiB; mixed sizes, some compressible, some not), served from a local server, installed
// in alternating rounds by
//   (a) the hub's downloader, headless, in a process of its own, its frames paced as a window's; its install
//       is durable (every file and folder synced before the swap, the swap synced before the save), and
//   (b) `curl -o` followed by `unzip -o -q` into a fresh folder and `sync`, so that both end on the disk.
// Prints each round (with the hub's slowest frame, its completion frame (swap, record, save) and the most
// instructions one frame of the main thread ran), the ratio of the median wall times and both peak resident
// set sizes (from wait4).
// Goals: no frame above 2 million instructions; the completion frame under 16 ms; ratio <= 0.3 on four cores
// and <= 0.35 on two (`taskset -c 0-3` / `taskset -c 0,1`) at 40 and 400 MiB; with --busy-disk a ratio no
// worse than 1.15 times the quiet one; the downloader's peak RSS <= 40 MiB for 400 MiB in 15,000 files,
// <= 48 MiB in 60,000 ("400x60000"), <= 64 MiB in 200,000.
//   bench_downloader [--busy-disk] [ROUNDS [SIZE...]]   (default 3 rounds of 4, 40 and 400 MiB; with
//                                              --busy-disk another program writes 2 GB to the same file
//                                              system during every run, the hub's and the tools' alike)
//   bench_downloader --callgrind SIZE         (one install under callgrind: instructions per frame of the
//                                              main thread, where the CPU's counter cannot be read)
// A SIZE is MIB (its usual file count) or MIBxFILES ("400x1500").
// Internally it also runs as `bench_downloader --package PATH MIB FILES` (writes the package) and as
// `bench_downloader --install CONFIG_URL DATA_DIR`: one headless hub that walks game 1 and exits 0 once it
// is installed.
#include <linux/perf_event.h>
#include <sys/syscall.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QM_CALLGRIND 1
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/global.h"
#include "content/game_downloader.h"
#include "content/package_store.h"
#include "main/runtime.h"
#include "platform/core/log.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_webview.h"
#include "platform/ui/slider.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Files of a package up to 40 MiB; ten times as many at 400 MiB.
constexpr int base_file_count = 1500;
// For a 40 MiB archive; scaled for the other sizes.
constexpr double raw_target = 36u << 20;   // incompressible bytes (stored, like media)
constexpr double text_target = 24u << 20;  // compressible bytes (deflated, like scripts)
constexpr double reference_mib = 40;

int file_count_for(double mib) {
    return static_cast<int>(base_file_count * std::max(1.0, mib / reference_mib));
}

// ---- the package ----

struct Package {
    std::vector<std::pair<std::string, std::string>> files;  // name, data; folders end in "/"
};

std::string text_block(std::mt19937& rng, std::size_t size) {
    static const char* const words[] = {"function", "var", "return", "this", "canvas", "sprite", "level",
                                        "score", "update", "draw", "if", "else", "for", "while", "puzzle",
                                        "tile", "grid", "move", "true", "false", "null", "width", "height"};
    std::string out;
    out.reserve(size + 16);
    while (out.size() < size) {
        out += words[rng() % std::size(words)];
        out += (rng() % 9 == 0) ? ";\n" : " ";
        if (rng() % 7 == 0) out += std::to_string(rng() % 1000);
    }
    out.resize(size);
    return out;
}

std::string raw_block(std::mt19937& rng, std::size_t size) {
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

Package make_package(double mib, int file_count) {
    const double scale = mib / reference_mib;
    std::mt19937 rng(20240601);
    // Sizes: mostly small, some medium, a few large; scaled afterwards to the two targets.
    std::vector<double> weights(file_count);
    std::vector<bool> raw(file_count);
    for (int i = 0; i < file_count; ++i) {
        const unsigned kind = rng() % 100;
        const double base = kind < 70 ? 2 + rng() % 22 : kind < 95 ? 24 + rng() % 136 : 300 + rng() % 900;
        weights[static_cast<std::size_t>(i)] = base;
        raw[static_cast<std::size_t>(i)] = rng() % 2 == 0;
    }
    double raw_weight = 0, text_weight = 0;
    for (int i = 0; i < file_count; ++i)
        (raw[static_cast<std::size_t>(i)] ? raw_weight : text_weight) += weights[static_cast<std::size_t>(i)];

    Package p;
    p.files.push_back({"Build/", ""});
    for (int d = 0; d < 30; ++d) p.files.push_back({"Build/assets" + std::to_string(d) + "/", ""});
    for (int i = 0; i < file_count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const bool is_raw = raw[k];
        const auto size = static_cast<std::size_t>(weights[k] / (is_raw ? raw_weight : text_weight) *
                                                   (is_raw ? raw_target : text_target) * scale);
        std::string name = i == 0 ? "index.html"
                                  : "Build/assets" + std::to_string(i % 30) + "/file" + std::to_string(i) +
                                        (is_raw ? ".bin" : ".js");
        p.files.push_back({std::move(name), is_raw ? raw_block(rng, size) : text_block(rng, size)});
    }
    return p;
}

bool write_zip(const Package& p, const std::string& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, data] : p.files) {
        if (name.back() == '/') {
            if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) return false;
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) return false;
        if (name.ends_with(".bin"))
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    return zip_close(archive) == 0;
}

int build_package(const std::string& path, double mib, int file_count) {
    const Package p = make_package(mib, file_count);
    std::size_t uncompressed = 0;
    for (auto& f : p.files) uncompressed += f.second.size();
    if (!write_zip(p, path)) return 1;
    std::printf("%d files, %.1f MiB unpacked, archive %.1f MiB\n", file_count, uncompressed / 1048576.0,
                stdfs::file_size(path) / 1048576.0);
    return 0;
}

// ---- child processes ----

struct Run {
    double seconds = 0;
    long max_rss_kib = 0;
    bool ok = false;
};

// Runs `args` to its end; wall time and the child's own peak RSS.
Run run_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Run run;
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    run.max_rss_kib = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The package's files under `folder` (the seal of a whole install is not one of them).
std::size_t count_files(const std::string& folder) {
    std::size_t n = 0;
    for (auto& e : stdfs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != install_marker) ++n;
    return n;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ---- the headless hub (child mode) ----

// Instructions this thread runs in user space, from the CPU's own counter; unavailable in some sandboxes.
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (fd_ >= 0) close(fd_);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;
    bool works() const { return fd_ >= 0; }
    std::uint64_t now() const {
        std::uint64_t value = 0;
        if (fd_ < 0 || read(fd_, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return 0;
        return value;
    }

private:
    int fd_ = -1;
};

GameDownloader* find_downloader(qm::GameObject& o) {
    if (auto* d = o.get_component<GameDownloader>()) return d;
    for (auto& child : o.children())
        if (auto* d = find_downloader(*child)) return d;
    return nullptr;
}

int install(const std::string& config_url, const std::string& data_dir) {
    qm::set_log_sink([](qm::LogLevel level, std::string_view line) {
        if (level == qm::LogLevel::error) std::cerr << line << '\n';
    });
    qm::Settings settings = *qm::Settings::from_file(qm::default_assets_dir() + "/settings.json");
    settings.set("remote_config_url", config_url);
    qm::Runtime runtime(std::move(settings));
    qm::HeadlessDeviceState state;
    state.reachability = qm::Reachability::via_local_area;
    state.data_folder = data_dir;
    qm::HeadlessAudio audio(runtime.trace);
    qm::HeadlessInput input;
    qm::HeadlessDevice device(state, runtime.trace);
    qm::HeadlessWebViews webviews(runtime.trace);
    // Promotion icons are not what is measured here.
    struct NoImages : qm::ImageLoader {
        void load(qm::ImageRequest) override {}
    } images;
    runtime.services.audio = &audio;
    runtime.services.input = &input;
    runtime.services.device = &device;
    runtime.services.webviews = &webviews;
    runtime.services.images = &images;
    runtime.world->add_event_source([&] {
        input.begin_frame();
        webviews.poll();
    });
    if (auto started = runtime.start(qm::default_assets_dir() + "/scene.json"); !started) throw std::runtime_error(started.error());

    GameDownloader* downloader = find_downloader(*runtime.world->scene_root());
    if (!downloader) return 3;
    qm::GameObject& panel = downloader->game_object();
    qm::GameObject& slider = downloader->downloadSlider->game_object();
    const auto give_up = Clock::now() + std::chrono::minutes(5);
    InstructionCounter counter;
    std::vector<double> frame_ms;
    double completion_ms = -1;  // the frame that swapped the package in, recorded its version and saved
    std::uint64_t most_instructions = 0;
    constexpr auto frame_period = std::chrono::microseconds(16667);
    auto next_frame = Clock::now();
    for (bool first = true; Clock::now() < give_up; first = false) {
        // While bytes arrive, a frame comes as soon as they do; otherwise at a window's 60 per second.
        if (runtime.http->in_flight()) {
            runtime.http->wait_for_progress(16);
        } else {
            std::this_thread::sleep_until(next_frame);
        }
        next_frame = Clock::now() + frame_period;
        const std::uint64_t i0 = counter.now();
        const auto t0 = Clock::now();
#ifdef QM_CALLGRIND
        CALLGRIND_ZERO_STATS;
#endif
        runtime.frame(1.0 / 60.0);
#ifdef QM_CALLGRIND
        CALLGRIND_DUMP_STATS;  // one profile per frame and thread; --callgrind reads the main thread's
#endif
        frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (completion_ms < 0 && Global::current_game_version.size() > 1 && Global::current_game_version[1] == 1)
            completion_ms = frame_ms.back();
        // The first frame loads the scene, before any download: not part of the install.
        if (!first) most_instructions = std::max(most_instructions, counter.now() - i0);
        if (first) downloader->total_games = 1;
        if (panel.active_in_hierarchy() && !slider.active_self()) break;
    }
    std::vector<double> sorted(frame_ms.begin() + (frame_ms.empty() ? 0 : 1), frame_ms.end());
    std::sort(sorted.begin(), sorted.end());
    std::printf("    hub: %zu frames, slowest %.2f ms, 99th percentile %.2f ms, completion frame %.2f ms "
                "(goal < 16 ms), most instructions in one frame %s\n",
                sorted.size(), sorted.empty() ? 0 : sorted.back(),
                sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100], completion_ms,
                counter.works() ? std::to_string(most_instructions).c_str() : "(no counter here)");
    std::fflush(stdout);
    return Global::current_game_version.size() > 1 && Global::current_game_version[1] == 1 ? 0 : 1;
}

}  // namespace

// Another program writing 2 GB into `folder` while `run` runs (started a moment before, so that its unwritten
// data is there when the run begins), then stopped and its file removed.
template <class F>
auto with_busy_disk(bool busy, const std::string& folder, F run) {
    if (!busy) return run();
    const std::string file = folder + "/busy-writer";
    const pid_t writer = fork();
    if (writer == 0) {
        execlp("dd", "dd", "if=/dev/zero", ("of=" + file).c_str(), "bs=1M", "count=2048", "status=none",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto result = run();
    if (writer > 0) {
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    stdfs::remove(file);
    return result;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--install") return install(argv[2], argv[3]);
    const bool busy_disk = argc > 1 && std::string(argv[1]) == "--busy-disk";
    if (busy_disk) {
        --argc;
        ++argv;
    }
    if (argc == 5 && std::string(argv[1]) == "--package")
        return build_package(argv[2], std::atof(argv[3]), std::atoi(argv[4]));
    const bool callgrind = argc == 3 && std::string(argv[1]) == "--callgrind";
    const int rounds = callgrind ? 1 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    struct Size {
        double mib;
        int files;
    };
    std::vector<Size> sizes;
    for (int i = 2; i < argc; ++i) {
        const std::string size_text = argv[i];
        const auto x = size_text.find('x');
        const double mib = std::atof(size_text.c_str());
        sizes.push_back({mib, x == std::string::npos ? file_count_for(mib) : std::atoi(size_text.c_str() + x + 1)});
        if (sizes.back().mib <= 0 || sizes.back().files <= 0) return 2;
    }
    if (sizes.empty()) sizes = {{4, file_count_for(4)}, {40, file_count_for(40)}, {400, file_count_for(400)}};

    char self[4096];
    const ssize_t self_length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (self_length <= 0) return 1;
    self[self_length] = '\0';

    char pattern[] = "/tmp/qm-bench-downloader-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string work = pattern;
    const std::string site = work + "/site";
    stdfs::create_directories(site);

    // The server, with a pipe for standard input: closing it stops the server.
    int to_server[2];
    if (pipe(to_server) != 0) return 1;
    const std::string port_file = work + "/port";
    const pid_t server = fork();
    if (server == 0) {
        dup2(to_server[0], 0);
        close(to_server[1]);
        execl(BENCH_SERVER, BENCH_SERVER, site.c_str(), port_file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_server[0]);
    int port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
        std::ifstream in(port_file);
        if (!(in >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port == 0) {
        std::cerr << "the server did not start\n";
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    bool all_ok = true;
    for (const auto [mib, file_count] : sizes) {
        // The server keeps what it served: each size has names of its own.
        std::string tag = std::to_string(static_cast<long>(mib));
        if (file_count != file_count_for(mib)) tag += "x" + std::to_string(file_count);
        const std::string pkg = "/pkg" + tag + ".zip";
        const std::string config_name = "/config" + tag + ".json";
        // Built by a child of its own: a child's peak RSS counts what it shares with its parent at the fork, so
        // this process stays small.
        std::cout << "\n" << tag << " MiB package: building... " << std::flush;
        if (!run_child({self, "--package", site + pkg, std::to_string(mib), std::to_string(file_count)}).ok) {
            std::cerr << "cannot write the package\n";
            return 1;
        }
        const std::size_t archive = stdfs::file_size(site + pkg);
        const auto expected_files = static_cast<std::size_t>(file_count);
        nlohmann::json config;
        config["Games_Json"]["Game1"] = {{"Game_Name", "Bench"}, {"Icon_Link", base + "/icon.png"},
                                         {"Game_Link", base + "/index.html"}};
        config["First_Zip"]["Game1"] = {{"Version", 1}, {"Zip_Link", base + pkg}};
        std::ofstream(site + config_name) << config.dump();

        if (callgrind) {
            const std::string data = work + "/cg-data";
            const std::string out = work + "/cg";
            stdfs::create_directories(data);
            const Run run = run_child({"valgrind", "--tool=callgrind", "--separate-threads=yes", "-q",
                                       "--callgrind-out-file=" + out, self, "--install", base + config_name, data});
            all_ok = all_ok && run.ok;
            // Files "cg.N-TT": dump N (frame N) of thread TT; thread 01 is the main thread, frame 1 loads the
            // scene before any download.
            std::uint64_t most = 0, frames = 0;
            for (auto& entry : stdfs::directory_iterator(work)) {
                const std::string name = entry.path().filename().string();
                if (!name.starts_with("cg.") || !name.ends_with("-01") || name == "cg.1-01") continue;
                std::ifstream in(entry.path());
                for (std::string line; std::getline(in, line);) {
                    if (line.starts_with("summary:") || line.starts_with("totals:")) {
                        most = std::max<std::uint64_t>(most, std::stoull(line.substr(line.find(':') + 1)));
                        ++frames;
                        break;
                    }
                }
            }
            std::printf("%s MiB under callgrind: %llu frames, most instructions of the main thread in one frame "
                        "%llu (goal <= 2000000)%s\n",
                        tag.c_str(), static_cast<unsigned long long>(frames), static_cast<unsigned long long>(most),
                        run.ok ? "" : " FAILED");
            continue;
        }
        // One warm-up of each, so that the server's cache and the page cache start alike for both.
        run_child({"curl", "-s", "-f", "-o", work + "/warm.zip", base + pkg});
        stdfs::remove(work + "/warm.zip");

        std::vector<double> hub_times, tool_times;
        long hub_rss = 0, tool_rss = 0;
        for (int r = 0; r < rounds; ++r) {
            const std::string data = work + "/hub" + std::to_string(r);
            const std::string out = work + "/tools" + std::to_string(r);
            stdfs::create_directories(data);
            auto hub = [&] {
                Run run = run_child({self, "--install", base + config_name, data});
                const std::size_t files = run.ok ? count_files(data + "/Game1") : 0;
                run.ok = run.ok && files == expected_files;
                return run;
            };
            auto tools = [&] {
                Run fetch = run_child({"curl", "-s", "-f", "-o", out + ".zip", base + pkg});
                Run unpack = run_child({"unzip", "-o", "-q", out + ".zip", "-d", out});
                Run synced = run_child({"sync"});
                Run both{fetch.seconds + unpack.seconds + synced.seconds,
                         std::max(fetch.max_rss_kib, unpack.max_rss_kib),
                         fetch.ok && unpack.ok && synced.ok && count_files(out) == expected_files};
                return both;
            };
            Run a, b;
            if (r % 2 == 0) {
                a = with_busy_disk(busy_disk, work, hub);
                b = with_busy_disk(busy_disk, work, tools);
            } else {
                b = with_busy_disk(busy_disk, work, tools);
                a = with_busy_disk(busy_disk, work, hub);
            }
            all_ok = all_ok && a.ok && b.ok;
            hub_times.push_back(a.seconds);
            tool_times.push_back(b.seconds);
            hub_rss = std::max(hub_rss, a.max_rss_kib);
            tool_rss = std::max(tool_rss, b.max_rss_kib);
            std::printf("round %d: downloader %.3f s (%ld MiB peak)%s, curl+unzip+sync %.3f s (%ld MiB peak)%s\n",
                        r + 1,
                        a.seconds, a.max_rss_kib / 1024, a.ok ? "" : " FAILED", b.seconds, b.max_rss_kib / 1024,
                        b.ok ? "" : " FAILED");
            stdfs::remove_all(data);
            stdfs::remove_all(out);
            stdfs::remove(out + ".zip");
        }

        const double ratio = median(hub_times) / median(tool_times);
        std::printf("%s MiB (archive %.1f MiB): median wall time: downloader %.3f s, curl+unzip+sync %.3f s, "
                    "ratio %.2f "
                    "(goal <= 0.30 on four cores, <= 0.35 on two)\n",
                    tag.c_str(), archive / 1048576.0, median(hub_times), median(tool_times), ratio);
        std::printf("%s MiB: peak RSS: downloader %.1f MiB (goal <= 40 / 48 / 64 MiB at 15,000 / 60,000 / 200,000 "
                    "files), curl+unzip+sync %.1f MiB\n", tag.c_str(),
                    hub_rss / 1024.0, tool_rss / 1024.0);
        stdfs::remove(site + pkg);
    }

    close(to_server[1]);
    waitpid(server, nullptr, 0);
    stdfs::remove_all(work);
    if (!all_ok) std::printf("some runs FAILED to install all their files\n");
    return all_ok ? 0 : 1;
}
