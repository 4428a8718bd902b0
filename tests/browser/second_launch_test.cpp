// One hub per data folder, for the desktop runner: the real executable launched twice on one folder under a
// session bus of its own (dbus-run-session). The second launch hands over to the running hub and ends with 0;
// one that cannot reach the bus meets the folder's lock and ends with 1 and one line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/command.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

TEST(DesktopSecondLaunch, HandsOverToTheRunningHubOrWithoutABusMeetsTheLock) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display to open the window on";
    if (run_command("command -v dbus-run-session").status != 0) GTEST_SKIP() << "no dbus-run-session";
    TempDir temp;
    const std::string data = temp / "data";
    // The first launch holds the lock once /proc/locks lists the lock file's inode.
    // No accessibility bus: its registry would print on the session's standard output.
    const std::string script = "B='" + std::string(QM_DESKTOP) + "'; D='" + data + "'\n" + R"(
export GTK_A11Y=none NO_AT_BRIDGE=1
"$B" --offline --data "$D" >/dev/null 2>&1 & first=$!
for i in $(seq 300); do
  [ -e "$D/.quillmoor.lock" ] && grep -q ":$(stat -c %i "$D/.quillmoor.lock") " /proc/locks && break
  sleep 0.1
done
timeout 30 "$B" --offline --data "$D"; echo "launch: second $?"
kill -0 $first && echo "launch: first running"
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent timeout 30 "$B" --offline --data "$D" 2>&1 | grep quillmoor:
echo "launch: without a bus ${PIPESTATUS[0]}"
kill $first; wait $first
)";
    write_file(temp / "launch.sh", script);
    const CommandRun run = run_command("dbus-run-session -- bash '" + (temp / "launch.sh") + "'");
    // Services of the session (an accessibility registry, say) may print on the same output: only the
    // script's own lines and the hub's count.
    std::string ours;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        if (line.starts_with("launch: ") || line.starts_with("quillmoor: ")) ours += line + "\n";
    EXPECT_EQ(ours, "launch: second 0\nlaunch: first running\nquillmoor: the data folder " + data +
                        " is in use by another hub or the save tool\nlaunch: without a bus 1\n")
        << run.out << run.err;
}

}  // namespace
}  // namespace qm::test
