// The desktop hub is online when its configured server answers: a server on loopback counts (on a machine
// with no default route too, which the system's network monitor calls offline), a server that does not
// answer does not, and before the first answer the hub is not held back.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#include <string>

#include "app/global.h"
#include "browser_hub.h"
#include "platform/desktop/desktop_device.h"
#include "platform/core/log.h"
#include "platform/desktop/server_probe.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Runs the main loop until the probe has answered (or a minute has passed, which fails the test).
std::optional<bool> answer_of(const ServerProbe& probe) {
    const gint64 give_up = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!probe.answers() && g_get_monotonic_time() < give_up) g_main_context_iteration(nullptr, TRUE);
    return probe.answers();
}

Reachability reachability_with(const ServerProbe* probe, bool offline = false) {
    TempDir data;
    DesktopDeviceOptions options;
    options.data_folder = data.path();
    options.offline = offline;
    options.server = probe;
    return DesktopDevice(nullptr, nullptr, options).reachability();
}

TEST(Reachability, TheProbeAsksTheConfiguredHostAndPort) {
    struct Case {
        const char* address;
        const char* host;
        int port;
    };
    for (const Case& c : {
             Case{"http://127.0.0.1:8765/remote-config.json", "127.0.0.1", 8765},
             Case{"http://config.example/remote-config.json", "config.example", 80},
             Case{"https://config.example/x?key=1", "config.example", 443},
             Case{"http://[::1]:9000/", "::1", 9000},
             Case{"not an address", "", 0},
             Case{"", "", 0},
         }) {
        ServerProbe probe(c.address, 5);
        EXPECT_EQ(probe.host(), c.host) << c.address;
        EXPECT_EQ(probe.port(), c.port) << c.address;
    }
}

TEST(Reachability, OnlineWhenTheServerAnswersOfflineWhenItDoesNot) {
    TestServer server;
    ServerProbe up(server.url("/remote-config.json"), 5);
    ASSERT_EQ(answer_of(up), true);
    EXPECT_EQ(reachability_with(&up), Reachability::via_local_area);
    EXPECT_EQ(reachability_with(&up, true), Reachability::not_reachable) << "--offline wins";

    ServerProbe down("http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/remote-config.json", 5);
    ASSERT_EQ(answer_of(down), false);
    EXPECT_EQ(reachability_with(&down), Reachability::not_reachable);

    // Nothing known yet: the hub goes on to its fetch, which tells for itself.
    ServerProbe nowhere("", 5);
    EXPECT_EQ(nowhere.answers(), std::nullopt);
    EXPECT_EQ(reachability_with(&nowhere), Reachability::via_local_area);
    EXPECT_EQ(reachability_with(nullptr), Reachability::via_local_area);
}

// The hub on the desktop's device: the server's catalogue (eight texts a row) while its server answers, the
// built-in one (four) straight away, without asking, when it does not.
TEST(Reachability, TheHubAsksItsServerOnlyWhenItAnswers) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TestServer server;
    server.serve("/remote-config.json",
                 R"({"Games_Json":"{\"Game1\":{\"Game_Name\":\"Served\",\"Icon_Link\":\"v\",\"Game_Link\":\"x\"}}"})",
                 "application/json");
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
    struct Case {
        std::string config;
        std::size_t row_size;
        int fetches;
        bool alert;  // the offline path: the hub did not try the fetch
    };
    std::mutex mutex;
    std::vector<std::string> log;
    LogSink previous = set_log_sink([&](LogLevel, std::string_view line) {
        std::lock_guard lock(mutex);
        log.emplace_back(line);
    });
    auto alerted = [&] {
        std::lock_guard lock(mutex);
        return std::find(log.begin(), log.end(), "Error. Check internet connection!") != log.end();
    };
    for (const Case& c : {Case{server.url("/remote-config.json"), 8, 1, false},
                          Case{closed + "/remote-config.json", 4, 0, true}}) {
        SCOPED_TRACE(c.config);
        {
            std::lock_guard lock(mutex);
            log.clear();
        }
        TempDir data;
        const int before = server.hits("/remote-config.json");
        HubOptions options{data.path(), Reachability::not_reachable,
                           {{"remote_config_url", c.config}, {"content_base_url", server.url("")}}};
        options.desktop_device = true;
        BrowserHub hub(options);
        ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(hub.global().Levels); }, 30000));
        const CatalogueRow* row = row_of(Global::games_arr, 1);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->size(), c.row_size);
        EXPECT_EQ(server.hits("/remote-config.json") - before, c.fetches);
        EXPECT_EQ(alerted(), c.alert);
    }
    set_log_sink(std::move(previous));
}

// Run in a network namespace of its own by the test below: loopback only, no route anywhere else.
TEST(Reachability, InsideALoopbackOnlyNetwork) {
    if (!std::getenv("QM_LOOPBACK_ONLY")) GTEST_SKIP() << "run by ALoopbackOnlyMachineCountsAsOnline";
    // A new namespace's loopback starts down.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &lo), 0) << std::strerror(errno);
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    ASSERT_EQ(ioctl(fd, SIOCSIFFLAGS, &lo), 0) << std::strerror(errno);
    close(fd);
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    EXPECT_FALSE(g_network_monitor_get_network_available(monitor)) << "the system calls this machine offline";
    TestServer server;
    ServerProbe probe(server.url("/remote-config.json"), 5);
    ASSERT_EQ(answer_of(probe), true);
    EXPECT_EQ(reachability_with(&probe), Reachability::via_local_area);
}

TEST(Reachability, ALoopbackOnlyMachineCountsAsOnline) {
    // A namespace of an unprivileged user, where the system allows one.
    if (run_command("unshare -rn true").status != 0) GTEST_SKIP() << "no network namespaces here";
    CommandRun run = run_command("QM_LOOPBACK_ONLY=1 unshare -rn '" + std::string(QM_BROWSER_TESTS) +
                                 "' --gtest_filter=Reachability.InsideALoopbackOnlyNetwork");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace qm::test
