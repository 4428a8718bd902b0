// One hub per data folder: the lock itself, and the runners that take it (two sims, a sim and the save tool)
// on one folder. The desktop's second launch is tried in the browser suite, under a session bus.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/fs/data_lock.h"
#include "support/command.h"
#include "support/saves.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

TEST(DataLock, ASecondHolderIsRefusedWithTheFolderNamedUntilTheFirstLetsGo) {
    TempDir data;
    auto first = DataLock::take(data.path());
    ASSERT_TRUE(first) << first.error();
    // Another open of the lock file is another holder, in this process as in another.
    auto second = DataLock::take(data.path());
    EXPECT_FALSE(second);
    EXPECT_EQ(second.error(), "the data folder " + data.path() + " is in use by another hub or the save tool");
    first->reset();  // the first holder lets go
    auto third = DataLock::take(data.path());
    EXPECT_TRUE(third) << third.error();

}

// What cannot be locked is refused like a held folder, in one line naming it: a runner going on unlocked
// could save over another's progress. (A read-only file system, where nothing can be saved over, runs
// unlocked with a warning; no test here can mount one.)
TEST(DataLock, AFolderThatCannotBeLockedIsRefusedWithTheFolderNamed) {
    TempDir data;
    ASSERT_EQ(mkdir((data / "folder_at_the_name").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((data / "folder_at_the_name/" + DataLock::file_name).c_str(), 0755), 0);
    const struct {
        std::string folder;
        std::string reason;
    } cases[] = {
        {data / "folder_at_the_name", "Is a directory"},
        {data / "missing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto taken = DataLock::take(c.folder);
        ASSERT_FALSE(taken) << c.folder;
        EXPECT_EQ(taken.error(), "cannot lock the data folder " + c.folder + ": " + c.reason);
    }
    // The sim says so on one line and ends with 1, running nothing.
    const CommandRun sim = run_command(std::string(QM_SIM) + " --data '" + data / "folder_at_the_name" + "' /dev/null");
    EXPECT_EQ(sim.status, 1);
    EXPECT_EQ(sim.err, "quillmoor-sim: cannot lock the data folder " + data / "folder_at_the_name" + ": Is a directory\n");
    EXPECT_EQ(sim.out, "");
}

// Taken in a child process that may read the folder's lock file but not write it (as nobody, when the tests
// run as root; else with the file made read-only): 0 held, 1 refused as in use, 2 anything else.
int take_without_write_access(const std::string& folder) {
    const pid_t child = fork();
    if (child == 0) {
        const std::string file = folder + "/" + DataLock::file_name;
        if (geteuid() == 0 ? setgid(65534) != 0 || setuid(65534) != 0 : chmod(file.c_str(), 0444) != 0) _exit(3);
        auto taken = DataLock::take(folder);
        if (taken) _exit((*taken)->held() ? 0 : 2);
        _exit(taken.error().find("is in use") != std::string::npos ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A lock file left by another user (root, say) still locks: flock needs only a descriptor to read through.
TEST(DataLock, ALockFileThatCannotBeWrittenIsLockedThroughAReadOnlyDescriptor) {
    TempDir data;
    ASSERT_EQ(chmod(data.path().c_str(), 0755), 0);
    write_file(data / DataLock::file_name, "");
    ASSERT_EQ(chmod((data / DataLock::file_name).c_str(), 0644), 0);
    EXPECT_EQ(take_without_write_access(data.path()), 0) << "free: taken";
    {
        auto holder = DataLock::take(data.path());
        ASSERT_TRUE(holder) << holder.error();
        ASSERT_TRUE((*holder)->held());
        EXPECT_EQ(take_without_write_access(data.path()), 1) << "held by another: refused as in use";
    }
}

// A sim that reads its script from a pipe, so that it runs (holding its folder) until the pipe closes.
class RunningSim {
public:
    explicit RunningSim(const std::string& data) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execl(QM_SIM, QM_SIM, "--data", data.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = fdopen(out[0], "r");
    }
    ~RunningSim() {
        if (to_ >= 0) close(to_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_) fclose(from_);
    }
    RunningSim(const RunningSim&) = delete;
    RunningSim& operator=(const RunningSim&) = delete;

    // Sends a command and waits for the first line starting with `reply`: the sim is then up and holding
    // its folder. False when it ended first.
    bool ask(const std::string& command, const std::string& reply) {
        const std::string line = command + "\n";
        if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
        char buf[1 << 16];
        while (fgets(buf, sizeof buf, from_))
            if (std::string(buf).rfind(reply, 0) == 0) return true;
        return false;
    }
    // Ends the script; the sim's exit status.
    int finish() {
        close(to_);
        to_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
};

TEST(DataLock, ASecondSimAndTheSaveToolRefuseAFolderASimRunsOn) {
    TempDir data;
    const std::string save = data / "Quillmoor.txt";
    // A save for the tool to write back: what `show` prints is what `write` reads.
    write_save(data.path(), save_with_games(1, 1));
    const CommandRun shown = run_command(std::string(QM_SAVE_TOOL) + " show '" + save + "'");
    ASSERT_EQ(shown.status, 0) << shown.err;
    write_file(data / "save.json", shown.out);
    const std::string write_command =
        std::string(QM_SAVE_TOOL) + " write '" + save + "' < '" + (data / "save.json") + "'";
    const std::string second_sim = std::string(QM_SIM) + " --data '" + data.path() + "' /dev/null";
    const std::string in_use = "the data folder " + data.path() + " is in use by another hub or the save tool\n";

    {
        RunningSim first(data.path());
        ASSERT_TRUE(first.ask("offline\nstart\nframes 1\ndump", "state: ")) << "the first sim runs";
        const CommandRun sim = run_command(second_sim);
        EXPECT_EQ(sim.status, 1);
        EXPECT_EQ(sim.err, "quillmoor-sim: " + in_use);
        EXPECT_EQ(sim.out, "");
        const CommandRun tool = run_command(write_command);
        EXPECT_EQ(tool.status, 1);
        EXPECT_EQ(tool.err, "quillmoor-save: " + in_use);
        // Reading takes no lock.
        EXPECT_EQ(run_command(std::string(QM_SAVE_TOOL) + " show '" + save + "'").status, 0);
        EXPECT_EQ(first.finish(), 0);
    }
    // Once the sim is gone, both run.
    const CommandRun tool = run_command(write_command);
    EXPECT_EQ(tool.status, 0) << tool.err;
    const CommandRun sim = run_command(second_sim);
    EXPECT_EQ(sim.status, 0) << sim.err;
}

}  // namespace
}  // namespace qm::test
