// quillmoor's command line from the outside: help and version on standard output with status 0, a usage error
// named on standard error with status 2, a plain sentence and status 1 without a display; and its log, which
// prints the debug log's plain lines only when asked to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "main/desktop_options.h"
#include "platform/net/redact.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

// Two kinds of checks share this file. Those that care about exit status and what reaches each
// stream start the built program through run_hub, which puts env in front of the quoted program
// path, so env may hold a whole wrapping command. The others call the option parser, the settings
// reader, the application id and the log sink in this process, with string streams in place of the
// real ones. Options flow from the parser into DesktopOptions, which the settings reader then
// combines with DesktopDefaults and the files on disk.
CommandRun run_hub(const std::string& args, const std::string& env = "") {
    return run_command(env + " '" + QM_DESKTOP + "' " + args);
}

TEST(DesktopCli, HelpAndVersionPrintAndExit) {
    CommandRun help = run_hub("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--data DIR", "--scene FILE", "--settings FILE", "--setting KEY=VALUE", "--screen W H",
                               "--offline", "--verbose", "--help", "--version", "default: 1600 720", "F11"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(run_hub("-h").out, help.out);

    CommandRun version = run_hub("--version");
    EXPECT_EQ(version.status, 0);
    // Compared whole, not searched, so an extra line or a missing newline fails.
    EXPECT_EQ(version.out, std::string("quillmoor ") + QM_VERSION_NAME + "\n");
}

TEST(DesktopCli, UsageErrorsNameWhatWasWrong) {
    struct Case {
        const char* args;
        const char* named;
    } cases[] = {
        {"--bogus", "unknown option '--bogus'"},
        {"--data", "'--data' needs a value"},
        {"--data=", "'--data' needs a value"},
        {"--screen 800", "'--screen' needs a width and a height"},
        {"--screen 0 600", "'--screen' needs a width and a height"},
        {"--screen 800 x", "'--screen' needs a width and a height"},
        {"--setting novalue", "takes KEY=VALUE, not 'novalue'"},
        {"--setting =v", "takes KEY=VALUE"},
        {"--offline=yes", "'--offline' takes no value"},
        {"stray", "unexpected argument 'stray'"},
        {"--offline --after -1", "'--after' needs a number of seconds"},
    };
    for (const auto& c : cases) {
        CommandRun r = run_hub(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        // The message is searched for the part that names the mistake, so its other wording is
        // free to change, but it must also point to --help.
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("quillmoor --help"), std::string::npos) << c.args;
    }
}

TEST(DesktopCli, OptionsAreRead) {
    DesktopOptions o;
    std::ostringstream out, err;
    const char* argv[] = {"quillmoor", "--data=/tmp/d", "--setting", "a=b=c", "--screen", "800", "600",
                          "--offline", "--verbose", "--scene", "s.json"};
    // 11 is the number of entries in argv, the program's name included. A result of -1 means there
    // is no exit status to return and the program should carry on; 0 and 2 are the statuses seen
    // from outside for help and for usage errors.
    EXPECT_EQ(parse_desktop_options(11, argv, {"/assets", "/data", "1.0", ""}, o, out, err), -1) << err.str();
    EXPECT_EQ(o.data, "/tmp/d");
    ASSERT_EQ(o.overrides.size(), 1u);
    EXPECT_EQ(o.overrides[0].first, "a");
    // The split is at the first '=', so a value may hold more of them: a=b=c gives key a and value
    // b=c.
    EXPECT_EQ(o.overrides[0].second, "b=c");
    EXPECT_EQ(o.screen_width, 800);
    EXPECT_EQ(o.screen_height, 600);
    EXPECT_TRUE(o.offline);
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.scene, "s.json");
    EXPECT_EQ(o.settings, "/assets/settings.json") << "the default beside the assets";
}

TEST(DesktopCli, OneApplicationIdPerDataFolderHoweverItIsNamed) {
    TempDir temp;
    const std::string home = temp / "home", other = temp / "other";
    std::filesystem::create_directories(home);
    EXPECT_EQ(desktop_application_id(home, home), "org.quillmoor.Hub");
    EXPECT_EQ(desktop_application_id(home + "/", home), "org.quillmoor.Hub");
    // Only home exists on disk, so this path passes through a folder that was never created. The
    // comparison must fold the '..' without needing each step to be there.
    EXPECT_EQ(desktop_application_id(other + "/../home", home), "org.quillmoor.Hub");
    const std::string id = desktop_application_id(other, home);
    EXPECT_EQ(id, desktop_application_id(other + "/", home));
    EXPECT_NE(id, desktop_application_id(temp / "third", home));
    // A bus name's rules: dot-separated elements of letters, digits, "_" and "-", none starting with a digit.
    EXPECT_TRUE(id.starts_with("org.quillmoor.Hub.Data_")) << id;
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-."),
              std::string::npos)
        << id;
    // 255 characters is the longest name D-Bus accepts.
    EXPECT_LE(id.size(), 255u);
}

// The settings file, then the user's own file, then the command line; the assets' games folder is the bundle.
TEST(DesktopCli, TheUserSettingsFileReplacesKeysAndTheCommandLineWins) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/assets/games");
    write_file(dir.path() + "/assets/settings.json", R"({"content_base_url": "http://a", "push_app_id": "p", "x": "1"})");
    const std::string user = dir.path() + "/user.json";
    DesktopOptions o;
    o.settings = dir.path() + "/assets/settings.json";
    // x is set in three places with three values, 1 in the settings file, 3 in the user's file and
    // 2 here, so the value read shows which source won.
    o.overrides = {{"x", "2"}};
    DesktopDefaults d{dir.path() + "/assets", "/data", "1.0", user};
    std::ostringstream err;

    Settings s;
    ASSERT_TRUE(read_desktop_settings(o, d, s, err)) << err.str();
    EXPECT_EQ(s.get("content_base_url"), "http://a") << "no user file: the settings file's";
    // The settings file has no bundled_games; the value comes from the games folder created above.
    EXPECT_EQ(s.get("bundled_games"), dir.path() + "/assets/games");

    write_file(user, R"({"content_base_url": "http://lan-server:8765", "x": "3", "bundled_games": "/elsewhere"})");
    ASSERT_TRUE(read_desktop_settings(o, d, s, err)) << err.str();
    EXPECT_EQ(s.get("content_base_url"), "http://lan-server:8765");
    EXPECT_EQ(s.get("push_app_id"), "p") << "keys the user file lacks keep their values";
    EXPECT_EQ(s.get("x"), "2") << "the command line wins";
    // The folder found beside the assets is a default, so a user file that names another one
    // replaces it.
    EXPECT_EQ(s.get("bundled_games"), "/elsewhere");

    write_file(user, "{not json");
    // A user file that is present but broken fails the read instead of being passed over, unlike
    // an absent one, and the message gives its path so the user knows which file to mend.
    EXPECT_FALSE(read_desktop_settings(o, d, s, err));
    EXPECT_NE(err.str().find(user), std::string::npos) << err.str();
}

TEST(DesktopCli, WithoutADisplayOneSentenceAndStatusOne) {
    // The command becomes env -u DISPLAY -u WAYLAND_DISPLAY followed by the program, so both
    // variables are gone even when the tests run on a desktop.
    CommandRun r = run_hub("--offline", "env -u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("quillmoor: cannot open a display"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << "no raw toolkit warning: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(DesktopCli, TheLogPrintsWarningsAndErrorsAndTheDebugLogOnlyWhenVerbose) {
    // Secrets are registered outside the sink and outlast it, so the test clears them at the end
    // to keep later tests' output from being redacted.
    add_secret("sekrit-key-123");
    for (bool verbose : {false, true}) {
        std::ostringstream out;
        LogSink sink = desktop_log_sink(verbose, out);
        sink(LogLevel::log, "sound_val1");
        sink(LogLevel::warning, "no audio device");
        sink(LogLevel::error, "fetch http://h/x?key=sekrit-key-123 failed with sekrit-key-123");
        std::string expected = std::string(verbose ? "log: sound_val1\n" : "") +
                               "warning: no audio device\nerror: fetch http://h/x failed with [redacted]\n";
        EXPECT_EQ(out.str(), expected) << verbose;
    }
    clear_secrets();
}

}  // namespace
}  // namespace qm::test
