/*
 * Turns a command line and the settings files into what the desktop hub starts with.
 * parse_desktop_options fills the options from argv or gives a status to exit with;
 * read_desktop_settings then uses those options to layer the settings file, the user's own file
 * and the overrides into one Settings. Apart from what the caller passes in, they share no state,
 * and each reports a problem as a "quillmoor:" message on the error stream. The log sink and the
 * application id are independent helpers for the same launch.
 */
#include "main/desktop_options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "platform/net/redact.h"

namespace qm {
namespace {

// The whole text has to be a number: "12x" leaves `end` at the "x" and is refused, as is an empty
// text. A number too long for a long comes back from strtol as the nearest limit, which is outside
// the 1 to 16384 the callers pass. `out` is written only on success.
bool parse_int(const std::string& text, int low, int high, int& out) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

std::string desktop_help(const DesktopDefaults& d) {
    return "Usage: quillmoor [OPTION]...\n"
           "Plays the Quillmoor game hub in a desktop window.\n"
           "\n"
           "Options:\n"
           "  --data DIR           the data folder: save file, downloaded games, caches\n"
           "                       (default: $XDG_DATA_HOME/quillmoor, here " + d.data_dir + ")\n"
           "  --scene FILE         the scene file (default: " + d.assets_dir + "/scene.json)\n"
           "  --settings FILE      the settings file (default: " + d.assets_dir + "/settings.json);\n"
           "                       the keys of " + d.user_settings + " replace its values\n"
           "  --setting KEY=VALUE  overrides one value of the settings file; may be given again\n"
           "  --screen W H         the screen size the hub lays itself out for, in pixels, and the\n"
           "                       window's first size (default: 1600 720)\n"
           "  --offline            plays the built-in catalogue: no remote configuration, no downloads\n"
           "  --verbose            prints the hub's debug log too (default: warnings and errors only)\n"
           "  --console            shows the debug console from the start (where it is allowed)\n"
           "  -h, --help           prints this help and exits\n"
           "  -V, --version        prints the version and exits\n"
           "\n"
           "In the window: F11 toggles full screen, Escape is the back key, a right click on the hub\n"
           "opens the window's menu.\n"
           "\n"
           "Exit status: 0 when the hub closed normally, 1 when it could not start (no display, a bad\n"
           "scene or settings file), 2 after a usage error.\n";
}

int parse_desktop_options(int argc, const char* const* argv, const DesktopDefaults& defaults, DesktopOptions& o,
                          std::ostream& out, std::ostream& err) {
    // Set before the loop, so that --scene and --settings simply replace them.
    o.scene = defaults.assets_dir + "/scene.json";
    o.settings = defaults.assets_dir + "/settings.json";
    auto fail = [&](const std::string& what) {
        err << "quillmoor: " << what << "\nTry 'quillmoor --help' for more information.\n";
        return usage_error_status;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // "--name=value" is the same as "--name value".
        std::string inline_value;
        bool has_inline = false;
        // Only the first '=' separates: "--setting=a=b=c" becomes the option "--setting" with the
        // value "a=b=c".
        if (a.starts_with("--") && a.find('=') != std::string::npos) {
            inline_value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            has_inline = true;
        }
        // Without an inline value it takes the next argument and moves `i` past it, so the loop
        // does not read that argument as an option. Whatever comes next is taken, even if it
        // starts with a dash.
        auto value = [&](std::string& v) {
            if (has_inline) {
                v = inline_value;
                has_inline = false;
                return true;
            }
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--data" || a == "--scene" || a == "--settings" || a == "--screenshot") {
            // `target` refers to the option's own field, so a repeated option replaces the earlier
            // value. An empty one, as in "--data=", is a usage error.
            std::string& target = a == "--data" ? o.data : a == "--scene" ? o.scene : a == "--settings" ? o.settings
                                                                                                        : o.screenshot;
            if (!value(target) || target.empty()) return fail("option '" + a + "' needs a value");
        } else if (a == "--press") {
            if (!value(v) || v.empty()) return fail("option '--press' needs a value");
            o.press.push_back(v);
        } else if (a == "--setting") {
            if (!value(v)) return fail("option '--setting' needs a value");
            // An empty `v` has no '=', so the first test stops it before front(), which needs at
            // least one character. "KEY=" passes and sets an empty value.
            if (v.find('=') == std::string::npos || v.front() == '=')
                return fail("option '--setting' takes KEY=VALUE, not '" + v + "'");
            o.overrides.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        } else if (a == "--screen") {
            // Both numbers must be separate arguments, so the "--screen=..." form is refused. For
            // "quillmoor --screen 800 600" argc is 4 and i is 1: i + 2 is 3, the last argument,
            // and fits.
            if (has_inline || i + 2 >= argc || !parse_int(argv[i + 1], 1, 16384, o.screen_width) ||
                !parse_int(argv[i + 2], 1, 16384, o.screen_height))
                return fail("option '--screen' needs a width and a height, whole numbers from 1 to 16384");
            i += 2;
        } else if (a == "--after") {
            char* end = nullptr;
            // The value is fetched first, then converted, then checked for leftover characters.
            // Writing the last test as !(x >= 0) refuses "nan" as well as negative numbers, since
            // a comparison with NaN is false.
            if (!value(v) || (o.screenshot_after = std::strtod(v.c_str(), &end), *end) || v.empty() ||
                !(o.screenshot_after >= 0))
                return fail("option '--after' needs a number of seconds");
        } else if (has_inline && (a == "--offline" || a == "--verbose" || a == "--console" || a == "--help" ||
                                   a == "--version")) {
            // This branch has to come before the plain flags: without it "--offline=no" would
            // match "--offline" below and switch it on. A new flag without a value belongs in this
            // list too.
            return fail("option '" + a + "' takes no value");
        } else if (a == "--offline") {
            o.offline = true;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--console") {
            o.console = true;
        } else if (a == "--help" || a == "-h") {
            out << desktop_help(defaults);
            // Returns at once: arguments after --help are not looked at, while a usage error
            // before it has already ended the parsing.
            return 0;
        } else if (a == "--version" || a == "-V") {
            out << "quillmoor " << defaults.version << '\n';
            return 0;
        } else if (a.starts_with("-")) {
            return fail("unknown option '" + a + "'");
        } else {
            return fail("unexpected argument '" + a + "'");
        }
    }
    return -1;
}

bool read_desktop_settings(const DesktopOptions& o, const DesktopDefaults& d, Settings& settings, std::ostream& err) {
    auto fail = [&err](const std::string& why) {
        err << "quillmoor: " << why << '\n';
        return false;
    };
    std::error_code ec;
    auto read = Settings::from_file(o.settings);
    if (!read) return fail(read.error());
    settings = *std::move(read);
    // With `ec` a failed look-up does not throw and counts as no user file. A file that exists but
    // cannot be read stops the start instead of being skipped.
    if (!d.user_settings.empty() && std::filesystem::exists(d.user_settings, ec)) {
        auto user = Settings::from_file(d.user_settings);
        if (!user) return fail(user.error());
        for (auto& [key, value] : user->all()) settings.set(key, value);
    }
    // Applied last, so the command line wins over both files; among repeated keys the later one
    // stands.
    for (auto& [key, value] : o.overrides) settings.set(key, value);
    // Checked after the merge, so that values from the user's file and the command line are
    // covered as well.
    if (auto numbers = settings.check_numbers(); !numbers) return fail(numbers.error());
    const std::string bundle = d.assets_dir + "/games";
    if (settings.get("bundled_games").empty() && std::filesystem::is_directory(bundle, ec))
        settings.set("bundled_games", bundle);
    return true;
}

LogSink desktop_log_sink(bool verbose, std::ostream& out) {
    // The sink keeps a reference to `out`, so the stream must outlive it.
    return [verbose, &out](LogLevel level, std::string_view line) {
        if (level == LogLevel::log && !verbose) return;
        out << log_level_name(level) << ": " << redact_text(line) << '\n';
    };
}

namespace {

// The same folder however it was named: relative, with "..", through links, with a trailing "/".
std::string canonical_folder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    // If the path cannot be resolved, the name is used as given. The loop below stops at one
    // character, which keeps the root "/" from becoming empty.
    std::string text = ec ? folder : p.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::string desktop_application_id(const std::string& data_folder, const std::string& default_folder) {
    const std::string folder = canonical_folder(data_folder);
    if (folder == canonical_folder(default_folder)) return "org.quillmoor.Hub";
    // FNV-1a: stable across builds and runs, which std::hash is not promised to be.
    std::uint64_t hash = 14695981039346656037ull;
    // Each byte is taken as unsigned, so that one above 127 is not sign-extended into the upper
    // bits of the hash. The product wraps modulo 2^64, as unsigned arithmetic does.
    for (unsigned char c : folder) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    // Padded to 16 hex digits, which with the closing null fills the 17 characters. The digits can
    // start with a number, which a part of a bus name may not, so "Data_" stands before them.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("org.quillmoor.Hub.Data_") + hex;
}

}  // namespace qm
