// `quillmoor-content push`: one message to an app's streams, through this server's POST /push/ID or through
// any publisher that speaks the same path (nginx's push module answers a JSON object with "subscribers"
// when asked for JSON; ours answers {"delivered_to": N}).
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <regex>

#include "push_channel.h"

namespace {

// Printed to standard output for --help, and to standard error when the arguments are wrong.
const char* const usage_text =
    "usage: quillmoor-content push [OPTIONS] TEXT\n"
    "Sends TEXT to the push streams of one app id; prints \"delivered to N stream(s)\".\n"
    "  --server URL        the content server (default: the settings' \"content_base_url\")\n"
    "  --settings FILE     a hub settings file to take the server and the app id from\n"
    "  --app-id ID         the app id (default: the settings' \"push_app_id\")\n"
    "  --secret-file FILE  the server's push secret (its first line), sent as \"Authorization: Bearer\"\n"
    "  --help              this text\n";

// How many streams the publisher said took the message: ours, or a count under another publisher's name.
long long delivered_count(const std::string& body) {
    // With exceptions off, a body that is not JSON parses to a discarded value, which is no object
    // either, so both cases count as 0 streams.
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return 0;
    for (const char* key : {"delivered_to", "subscribers"}) {
        const auto it = answer.find(key);
        if (it == answer.end()) continue;
        // The count may come as a number or as text: 3 and "3" both give 3. A value of another
        // type is passed over and the next key is tried.
        if (it->is_number_integer()) return it->get<long long>();
        if (it->is_string()) return std::atoll(it->get<std::string>().c_str());
    }
    return 0;
}

}  // namespace

// Leaves `error` untouched on success; on failure the caller prints it.
bool read_secret_file(const std::string& path, std::string& secret, std::string& error) {
    std::ifstream in(path);
    std::string line;
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // An empty file leaves `line` empty, so it ends in the same error as a blank first line.
    std::getline(in, line);
    // Stripping \r as well lets a file with Windows line ends work. For "  abc \r" first is 2 and
    // last is 4, so three characters are kept; a blank line gives npos and an empty secret.
    const auto first = line.find_first_not_of(" \t\r\n"), last = line.find_last_not_of(" \t\r\n");
    secret = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    if (secret.empty()) {
        error = path + " holds no secret on its first line";
        return false;
    }
    return true;
}

// Returns 0 once the server has accepted the message, even when no stream took it; 2 for wrong
// arguments, a malformed app id or an unusable secret file; 1 for a bad settings file, no answer
// or a refusal.
int push_command(int argc, char** argv) {
    std::string server, app_id, text, secret;
    auto usage = [] {
        std::cerr << usage_text;
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::cout << usage_text;
            return 0;
        }
        // An option that comes last, without its value, falls through to the usage branch, because
        // the text may not start with "--".
        if ((a == "--server" || a == "--settings" || a == "--app-id" || a == "--secret-file") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--server") {
                server = v;
            } else if (a == "--app-id") {
                app_id = v;
            } else if (a == "--secret-file") {
                std::string error;
                if (!read_secret_file(v, secret, error)) {
                    std::cerr << "quillmoor-content: " << error << '\n';
                    return 2;
                }
            } else {
                std::ifstream in(v);
                // A file that cannot be opened also parses to a discarded value, so the check
                // below covers it.
                nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
                if (!doc.is_object()) {
                    std::cerr << "quillmoor-content: " << v << " is not a settings file\n";
                    return 1;
                }
                // Settings fill only what is still empty, while --server and --app-id assign
                // outright, so the options win whether they stand before or after --settings.
                if (server.empty()) server = doc.value("content_base_url", "");
                if (app_id.empty()) app_id = doc.value("push_app_id", "");
            }
        } else if (text.empty() && !a.empty() && a.rfind("--", 0) != 0) {
            // Only one text is taken: a second one, as from an unquoted message of two words, ends
            // in the usage.
            text = a;
        } else {
            return usage();
        }
    }
    if (server.empty() || app_id.empty() || text.empty()) return usage();
    // The id goes into the request path as it is, so characters such as '/' or '?' must not get
    // through. It is the same pattern the server checks.
    if (!std::regex_match(app_id, std::regex("[0-9A-Za-z-]{1,64}"))) {
        std::cerr << "quillmoor-content: '" << app_id << "' is not an app id\n";
        return 2;
    }
    httplib::Client client(server);
    client.set_connection_timeout(5);
    httplib::Headers headers = {{"Accept", "application/json"}};
    // Without a secret file the header is left out altogether, for a publisher that asks for none.
    if (!secret.empty()) headers.emplace("Authorization", "Bearer " + secret);
    auto res = client.Post(("/push/" + app_id).c_str(), headers, text, "text/plain; charset=utf-8");
    // False only when no HTTP response came back at all; an error status passes here and is
    // handled next.
    if (!res) {
        std::cerr << "quillmoor-content: no answer from " << server << ": " << httplib::to_string(res.error()) << '\n';
        return 1;
    }
    if (res->status < 200 || res->status > 299) {
        std::cerr << "quillmoor-content: the server refused the message: " << res->status << ' ' << res->body << '\n';
        return 1;
    }
    const long long delivered = delivered_count(res->body);
    std::cout << "delivered to " << delivered << " stream" << (delivered == 1 ? "" : "s") << '\n';
    return 0;
}
