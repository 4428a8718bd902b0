// The save codec's cost: encode, decode, and the crash-safe write (encode + DiskFiles::write_atomic) against
// a raw open + write + fsync + rename of the same bytes. Goals: write ratio <= 1.2x, encode <= 5 us.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/save/save_record.h"
#include "platform/fs/files.h"

namespace {

// Vector sizes match those Global::reset_shared_state gives, 101 versions and 26 lockers, so the
// encoded size is close to that of a young real save. Fields not set here keep SaveData's
// defaults.
qm::SaveData sample() {
    qm::SaveData s;
    s.current_game_version = std::vector<std::int32_t>(101, 0);
    (*s.current_game_version)[1] = 3;
    s.game_locker = std::vector<std::int32_t>(26, 0);
    (*s.game_locker)[1] = 1;
    s.recent_games_arr = qm::IntList();
    // Each push goes to the front, so the list ends up reversed: 25, 1, 12, 9, 4.
    for (int g : {4, 9, 12, 1, 25}) s.recent_games_arr->push_front(g);
    s.complete_games_arr = qm::IntList();
    s.resume = false;
    s.Coins = 50;
    s.unlocked_game_cnt = 1;
    s.sound_val = 1;
    s.vfx_sound = 1;
    return s;
}

// Makes one temporary directory for the whole process. The static's initializer runs on the first
// call only, so later calls, including the clean-up in main, get the same path.
std::string folder() {
    static std::string path = [] {
        // An empty TMPDIR is treated like an unset one; otherwise the template would point at the
        // file system's root.
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/bench_save.XXXXXX";
        // mkdtemp writes the chosen name over the XXXXXX in place, which is why it gets the
        // string's own buffer and why tmpl is returned afterwards.
        if (!::mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }();
    return path;
}

void BM_Encode(benchmark::State& state) {
    // Built outside the loop so that only the encoding is timed; DoNotOptimize keeps the unused
    // result from being optimized away.
    qm::SaveData s = sample();
    for (auto _ : state) benchmark::DoNotOptimize(qm::encode_save(s, "Quillmoor"));
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state) {
    auto bytes = qm::encode_save(sample(), "Quillmoor");
    for (auto _ : state) benchmark::DoNotOptimize(qm::decode_save(bytes));
    // Iterations times the encoded size lets the library print a throughput beside the time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Decode);

void BM_SaveCrashSafe(benchmark::State& state) {
    qm::DiskFiles files;
    qm::SaveData s = sample();
    std::string path = qm::path_join(folder(), "Quillmoor.txt");
    // Encoding is inside the timed loop here, while raw_write encodes once beforehand, so the
    // ratio printed at the end charges the codec to the crash-safe side.
    for (auto _ : state)
        if (!files.write_atomic(path, qm::encode_save(s, "Quillmoor"))) state.SkipWithError("write_atomic failed");
}
// Real time is used because waiting for the disk takes hardly any CPU time. Only the aggregates of
// the seven repetitions are reported, and Reporter picks the median from them.
BENCHMARK(BM_SaveCrashSafe)->UseRealTime()->MinTime(0.3)->Repetitions(7)->ReportAggregatesOnly(true);

// The same bytes written the plain way: open, write, fsync, close, rename; with `sync_folder` also the fsync of
// the folder that makes the rename itself durable (write_atomic does that too), to show what that step costs.
void raw_write(benchmark::State& state, const char* name, bool sync_folder) {
    auto bytes = qm::encode_save(sample(), "Quillmoor");
    std::string path = qm::path_join(folder(), name);
    std::string temp = path + ".tmp";
    for (auto _ : state) {
        // The rename at the end of a good iteration moves the temporary file away, so O_CREAT
        // makes it anew each time; O_TRUNC covers one left by a failed iteration.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // A short write counts as a failure, and the && chain then skips the fsync.
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  ::fsync(fd) == 0;
        // close stands before ok in the expression so that it runs even after a failed write; the
        // other way round the descriptor would leak.
        if (fd >= 0) ok = ::close(fd) == 0 && ok;
        // Renaming only when all earlier steps succeeded keeps a partial file from replacing the
        // target.
        ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
        if (sync_folder) {
            // The folder is opened and closed in every iteration, so those calls count in this
            // variant's time as well as the fsync.
            int dir = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ok = ok && dir >= 0 && ::fsync(dir) == 0;
            if (dir >= 0) ::close(dir);
        }
        if (!ok) state.SkipWithError("raw write failed");
    }
}

void BM_RawWriteFsyncRename(benchmark::State& state) { raw_write(state, "Raw.txt", false); }
BENCHMARK(BM_RawWriteFsyncRename)->UseRealTime()->MinTime(0.3)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_RawWriteFsyncRenameFsyncFolder(benchmark::State& state) { raw_write(state, "RawDir.txt", true); }
BENCHMARK(BM_RawWriteFsyncRenameFsyncFolder)->UseRealTime()->MinTime(0.3)->Repetitions(7)->ReportAggregatesOnly(true);

// Keeps each benchmark's time per iteration (the median where there are repetitions: disk syncs are noisy),
// to print the ratios at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // A failed benchmark leaves no entry, so ns() gives 0 for it and main prints no line
            // that needs it.
            if (r.error_occurred) continue;
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            // Mean, deviation and other aggregates are dropped. BM_Encode has no repetitions by
            // default, so its plain iteration run is the one kept.
            if (r.run_type != Run::RT_Iteration && !median) continue;
            // The key is the bare function name, without suffixes for minimum time or repetitions,
            // so main can look it up. The multiplier is units per second: 5 us becomes 5 * 1e9 /
            // 1e6 = 5000 ns.
            ns_[r.run_name.function_name] =
                r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double ns(const std::string& name) const {
        auto it = ns_.find(name);
        return it == ns_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Readable only after the run, when ReportRuns has filled the map. A benchmark left out by a
    // command-line filter reads as 0, and the checks below then avoid dividing by it.
    double encode = reporter.ns("BM_Encode");
    double safe = reporter.ns("BM_SaveCrashSafe");
    double raw = reporter.ns("BM_RawWriteFsyncRename");
    double raw_dir = reporter.ns("BM_RawWriteFsyncRenameFsyncFolder");
    if (encode > 0)
        std::printf("encode: %.2f us (goal <= 5 us): %s\n", encode / 1000, encode <= 5000 ? "met" : "MISSED");
    if (safe > 0 && raw > 0)
        std::printf("crash-safe save / raw write+fsync+rename: %.1f us / %.1f us = %.2fx (goal <= 1.2x): %s\n",
                    safe / 1000, raw / 1000, safe / raw, safe / raw <= 1.2 ? "met" : "MISSED");
    // This ratio has no goal; it compares against the variant that also syncs the folder.
    if (safe > 0 && raw_dir > 0)
        std::printf("crash-safe save / raw write+fsync+rename+folder fsync: %.1f us / %.1f us = %.2fx\n",
                    safe / 1000, raw_dir / 1000, safe / raw_dir);
    std::error_code ec;
    // The error_code overload does not throw, so a failed clean-up cannot end the program. Missed
    // goals are only printed; the exit status stays 0.
    std::filesystem::remove_all(folder(), ec);
    return 0;
}
