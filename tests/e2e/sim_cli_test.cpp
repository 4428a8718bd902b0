// quillmoor-sim from the outside: exit status 0 at the script's end, 2 with a line naming the script line for
// a command it cannot carry out, and the same output for the same script on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "support/command.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

using SimRun = CommandRun;

// The temporary stream closes at the end of its statement, so the script is fully on disk before
// the command starts. The folder lives until run_command has returned. `extra_args` goes into the
// shell line as it is, so callers quote their own paths; a given `tmpdir` is set for the sim
// process alone.
SimRun run_sim(const std::string& script, const std::string& extra_args = "", const std::string& tmpdir = "") {
    TempDir temp;
    std::ofstream(temp / "script.txt") << script;
    std::string env = tmpdir.empty() ? "" : "TMPDIR='" + tmpdir + "' ";
    return run_command(env + "'" + QM_SIM + "' " + extra_args + " '" + (temp / "script.txt") + "'");
}

TEST(SimCli, ExitStatusAndErrorLines) {
    struct Case {
        const char* script;
        int status;
        const char* error;  // part of the line on standard error
    } cases[] = {
        {"# a comment\n\nstart\nframes 2\n", 0, ""},
        {"start\nfly away\n", 2, "script line 2: fly away: unknown command 'fly'"},
        {"frames 1\n", 2, "script line 1: frames 1: the hub has not started"},
        {"start\nscreen 800 600\n", 2, "'screen' belongs before 'start'"},
        {"start\nwait soon\n", 2, "usage: wait SECONDS"},
        {"start\nlevel 26\n", 2, "no button Game26"},
        {"start\ncall Nobody.thing\n", 2, "the scene has no component Nobody"},
        {"start\ncall fly_away\n", 2, "Global has no operation fly_away"},
        {"start\nmessage Quillmoor_1?name=game_init\n", 2, "no web view is open"},
        {"offline\nstart\nwait 3.3\npress Canvas/Exit_mc/Yes_btn\n", 2,
         "script line 4: press Canvas/Exit_mc/Yes_btn: the control at 'Canvas/Exit_mc/Yes_btn' is not active"},
        {"offline\nstart\nwait 3.3\nback\nframes 2\npress Canvas/Exit_mc/Yes_btn\nframes 5\nfly away\n", 0, ""},
    };
    for (const Case& c : cases) {
        SimRun r = run_sim(c.script);
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        // Rows that succeed have an empty text here, and only their status is checked.
        if (*c.error) {
            EXPECT_NE(r.err.find(c.error), std::string::npos) << c.script << "\ngot: " << r.err;
        }
    }
}

// A number setting that is not a usable number stops the start with one line naming the settings file (or
// the override), the key and the value; nothing is cast or silently replaced.
TEST(SimCli, ABadNumberInTheSettingsIsAnErrorAtStart) {
    TempDir temp;
    std::ifstream project(QM_SOURCE_DIR "/assets/settings.json");
    // The parentheses around the first iterator matter: without them the line would declare a
    // function instead of reading the file.
    const std::string original((std::istreambuf_iterator<char>(project)), std::istreambuf_iterator<char>());
    // `value` is pasted into the file as raw JSON, hence the inner quotes. The last row pastes a
    // bare number, which is refused because the setting has to be written as a string.
    struct Case {
        const char* key;
        const char* value;  // as written in the file's JSON
        const char* shown;  // as the error line shows it
    } cases[] = {
        {"max_package_bytes", "\"-1\"", "\"-1\""},
        {"max_feed_bytes", "\"NaN\"", "\"NaN\""},
        {"max_image_bytes", "\"1e400\"", "\"1e400\""},
        {"max_config_bytes", "\"12.5\"", "\"12.5\""},
        {"max_icon_pixels", "\"0\"", "\"0\""},
        {"http_stall_timeout", "\"soon\"", "\"soon\""},
        {"remote_config_deadline", "\"inf\"", "\"inf\""},
        {"max_push_event_bytes", "\"\"", "\"\""},
        {"max_ad_description_bytes", "16384", "not 16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string file = temp / (std::string(c.key) + ".json");
        std::string text = original;
        const std::string quoted_key = std::string("\"") + c.key + "\": ";
        const std::size_t at = text.find(quoted_key);
        if (at == std::string::npos) {
            // A key the file lacks goes in right after the opening brace with its own comma, as in
            // `{"max_feed_bytes": "NaN",`, so the members behind it stay valid.
            text.insert(text.find('{') + 1, quoted_key + c.value + ",");
        } else {
            // The old value is taken to end at the next comma. This needs a value without commas
            // and a member that is not the last one in the file.
            const std::size_t end = text.find(',', at);
            text.replace(at, end - at, quoted_key + c.value);
        }
        std::ofstream(file) << text;
        SimRun r = run_sim("offline\nstart\nframes 1\n", "--settings '" + file + "'");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(file + ": /" + c.key + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // An override is named as one, with the file it overrides.
    SimRun r = run_sim("offline\nsetting max_image_bytes -1\nstart\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("settings.json, as overridden: /max_image_bytes: \"-1\" is not a usable number (a whole "
                         "number of bytes from 1 to 2^53)"),
              std::string::npos)
        << r.err;
    // The same command with a usable number starts normally, so the refusal above came from the
    // value and not from overriding this key.
    EXPECT_EQ(run_sim("offline\nsetting max_image_bytes 65536\nstart\nframes 1\n").status, 0);
}

// The sim with these arguments (each quoted as given) and standard input from /dev/null.
SimRun run_args(const std::vector<std::string>& args) {
    // The quotes keep an empty argument as an argument of its own; unquoted, the shell would drop
    // it. With /dev/null as input, a sim that tried to read its script from there would end at
    // once instead of hanging the test.
    std::string cmd = std::string("'") + QM_SIM + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    return run_command(cmd + " </dev/null");
}

TEST(SimCli, AFolderOrAnEmptyArgumentIsAUsageError) {
    TempDir folder;
    // The last row has a good data folder, so the empty script name after it is the only thing
    // wrong.
    const std::vector<std::vector<std::string>> cases = {
        {folder.path()}, {""}, {"--data", ""}, {"--data", folder.path(), ""}};
    for (const auto& args : cases) {
        SimRun r = run_args(args);
        std::string shown;
        for (const auto& a : args) shown += "'" + a + "' ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
}

TEST(SimCli, TheRunEndsWhereTheHubQuits) {
    // The 600 frames, the `dump` and the unknown command are there to be skipped: each would leave
    // its own trace, in the output or in the status, if the run went on.
    SimRun r = run_sim("offline\nstart\nwait 3.3\nback\nframes 2\npress Canvas/Exit_mc/Yes_btn\nframes 600\n"
                       "dump\nfly away\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nquit: \n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("state:"), std::string::npos) << "commands after the quit are not carried out";
    // Seven characters are `quit: ` and its newline, so this must be the very last line.
    EXPECT_EQ(r.out.substr(r.out.size() - 7), "quit: \n") << "no frame runs after the quit";
}

TEST(SimCli, SameScriptSameOutputAndTheTemporaryDataFolderGoes) {
    const std::string script = "offline\nstart\nwait 3.3\nlevel 2\nframes 3\ncall shake_effect\nwait 0.6\ndump\n";
    TempDir tmp;
    // Both runs get `tmp` as TMPDIR, so the default data folder is created there. The script file
    // is not: run_sim places it using the test process's own environment.
    SimRun a = run_sim(script, "", tmp.path());
    SimRun b = run_sim(script, "", tmp.path());
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the default data folder is removed at exit";
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out.find("\nstate: {"), std::string::npos);

    TempDir data;
    // The `hub` folder does not exist beforehand, so the sim has to create it.
    SimRun kept = run_sim("start\n", "--data '" + data.path() + "/hub'");
    EXPECT_EQ(kept.status, 0);
    EXPECT_TRUE(std::filesystem::exists(data.path() + "/hub/Quillmoor.txt")) << "a given data folder is kept";
}

}  // namespace
}  // namespace qm::test
