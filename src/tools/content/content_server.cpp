// quillmoor-content: serves the hub's content folder (remote configuration, game packages, pages, icons, the
// ad-network override sheet, house ads, push streams): on this machine's loopback address by default, or on
// the network (--listen, with --base naming the address the hubs reach it at) for the hubs of other machines.
// `quillmoor-content --help` lists the options; `quillmoor-content push` sends a push message
// (push_channel.h).
//
// The sheet's identifier and key default to the hub's settings file ("spreadsheet_id",
// "spreadsheet_api_key"); the sheet answers nothing else. Its rewarded cell reads TEXT ("neta" by default),
// or the first line of "sheet-network.txt" in the content folder while that file exists.
//
// "{{base}}" in remote-config.json becomes this server's own address, so the port can be chosen at run time
// (0, the default, takes a free one): --base URL when given, else the listening address, which must then be
// a loopback one. Nothing a request says (its Host header) goes into an answer. /mirror2/... and
// /mirror3/... serve the same files as the root, so the configuration's second and third package addresses
// work too. /ads/... is the house-ad network (house_ads.h), described by the files of DIR (default: the
// project's content/ads). Files and house-ad answers carry the folder's cache headers, and files are served
// as a static host does (static_files.h). Push messages need the secret of --secret-file.
//
// --web DIR serves the browser runner's page folder (build/web/page) under /web/, its shell told to take its
// content from this server's own address (as the configuration's "{{base}}"). The page needs no
// cross-origin isolation. The page plays games and shows ads on origins other than its own, so that neither
// reaches the hub's memory or storage: with --web the server also listens on a port for the games' origin
// and one for the ads' (--game-port, --ad-port; a free one each by default), which serve only the frames'
// host page and its worker (web_root's play.*) and the content folder, never the hub's page, and which other
// origins may embed (Cross-Origin-Resource-Policy: cross-origin).
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <sstream>
#include <string>

#include "house_ads.h"
#include "http_server.h"
#include "push_channel.h"
#include "static_files.h"

namespace fs = std::filesystem;

namespace {

std::string content_type(const fs::path& p) {
    std::string ext = p.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".webmanifest") return "application/manifest+json";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".wav") return "audio/wav";
    if (ext == ".zip") return "application/zip";
    if (ext == ".wasm") return "application/wasm";
    return "application/octet-stream";
}

// The file under `root` that a request path names, or empty when it names none or would leave the root.
fs::path resolve(const fs::path& root, std::string path) {
    for (const char* mirror : {"/mirror2/", "/mirror3/"})
        if (path.rfind(mirror, 0) == 0) path = path.substr(std::string(mirror).size() - 1);
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
    fs::path relative = fs::path(path.substr(1)).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return {};
    std::error_code ec;
    fs::path full = fs::weakly_canonical(root / relative, ec);
    if (ec) return {};
    auto [r, f] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
    if (r != root.end()) return {};  // a link led outside
    if (fs::is_directory(full, ec)) full /= "index.html";
    if (!fs::is_regular_file(full, ec)) return {};
    return full;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string sheet_body(const std::string& value) {
    // First sheet, first data range, second row, column C: the rewarded format's network.
    std::string escaped;
    for (char c : value) {
        if (c == '"' || c == '\\') escaped += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) escaped += c;
    }
    return R"({"sheets":[{"data":[{"rowData":[)"
           R"({"values":[{"userEnteredValue":{"stringValue":"format"}},{"userEnteredValue":{"stringValue":"banner"}},)"
           R"({"userEnteredValue":{"stringValue":"rewarded"}}]},)"
           R"({"values":[{"userEnteredValue":{"stringValue":"network"}},{"userEnteredValue":{"stringValue":"neta"}},)"
           R"({"userEnteredValue":{"stringValue":")" +
           escaped + R"("}}]}]}]}]})";
}

// What the sheet's rewarded cell names: the first line of "sheet-network.txt" in the content folder when there
// is one (read at every request, so a person can switch networks while the server runs), else `fallback`.
std::string sheet_network(const fs::path& root, const std::string& fallback) {
    std::ifstream in(root / "sheet-network.txt");
    std::string line;
    if (!in || !std::getline(in, line)) return fallback;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

const char* const usage_text =
    "usage: quillmoor-content --root DIR [OPTIONS]\n"
    "       quillmoor-content push [OPTIONS] TEXT   (quillmoor-content push --help)\n"
    "Serves the hubs' content folder: the configuration, packages, pages, house ads, the override sheet and\n"
    "the push streams.\n"
    "  --root DIR          the content folder to serve (required)\n"
    "  --listen ADDRESS    the address to listen on (default 127.0.0.1); beyond the loopback address,\n"
    "                      --base is required\n"
    "  --port N            the port (default 0: a free one)\n"
    "  --port-file FILE    write the port taken to FILE once listening\n"
    "  --base URL          the address the hubs reach this server at, put in for \"{{base}}\" (default: the\n"
    "                      listening address)\n"
    "  --secret-file FILE  the push secret, the first line of FILE; without it every push message is refused\n"
    "  --settings FILE     a hub settings file to take the sheet's id and key from\n"
    "  --sheet-id ID       the override sheet's identifier\n"
    "  --sheet-key KEY     the override sheet's key\n"
    "  --sheet-value TEXT  the sheet's rewarded cell (default \"neta\"; sheet-network.txt in DIR wins)\n"
    "  --ads DIR           the house-ad folder (default: the project's content/ads)\n"
    "  --web DIR           serve the browser runner's page folder under /web/\n"
    "  --game-listen ADDR  with --web: the games' origin's address (default: --listen's; it must stay of the\n"
    "                      hub's site: browsers refuse a worker to a frame of another site)\n"
    "  --ad-listen ADDR    with --web: the ads' origin's address (default: --listen's)\n"
    "  --game-port N       with --web: the port of the games' origin (default 0: a free one)\n"
    "  --ad-port N         with --web: the port of the ads' origin (default 0: a free one)\n"
    "  --game-base URL     the games' origin as the browsers reach it (default: its listening address)\n"
    "  --ad-base URL       the ads' origin as the browsers reach it (default: its listening address)\n"
    "  --help              this text\n";

int usage() {
    std::cerr << usage_text;
    return 2;
}

bool is_loopback(const std::string& address) {
    return address == "::1" || address == "[::1]" || address.rfind("127.", 0) == 0 || address == "localhost";
}

// A base address we can put into JSON and pages as it is: http(s), nothing that could end a string or a tag.
bool plain_base(const std::string& base) {
    if (!base.starts_with("http://") && !base.starts_with("https://")) return false;
    for (char c : base)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '\'')
            return false;
    return true;
}

// As many descriptors as the system lets us have: each connection is one.
void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The browser runner's settings for a page served from `base`, its games played on `game_origin` and its
// ads shown on `ad_origin`, as a script's object literal (no "<" in it, so it cannot close the script
// element).
std::string page_settings(const std::string& base, const std::string& game_origin, const std::string& ad_origin) {
    std::string text = nlohmann::json{{"content_base_url", base},
                                      {"remote_config_url", base + "/remote-config.json"},
                                      {"spreadsheet_url", base},
                                      {"game_origin", game_origin},
                                      {"ad_origin", ad_origin}}
                           .dump();
    return replace_all(text, "<", "\\u003c");
}

// The origins a page served from here plays its frames on.
struct FrameOrigins {
    std::string games, ads;
};

// The frames' host page and its worker: all that the games' and ads' origins serve of the page folder.
bool frame_host_file(const std::string& path) {
    return path == "/web/play.html" || path == "/web/play.js" || path == "/web/play-sw.js";
}

// A file of the content folder, or of the page folder under /web/.
// `hidden` (the secret file, should it lie in a served folder) is never served. On a frames' origin
// (`frames`) the page folder offers only the frames' host files.
void answer_path(const Request& req, Response& res, const fs::path& root, const fs::path& web_root,
                 const std::string& base, const FrameOrigins& origins, bool frames, const fs::path& hidden) {
    const bool page = !web_root.empty() && (req.path == "/web" || req.path.rfind("/web/", 0) == 0);
    if (page && frames != frame_host_file(req.path)) {
        res.text(404, "not found");
        return;
    }
    if (req.path == "/web") {
        res.status = 302;
        res.set_header("Location", "/web/");
        return;
    }
    fs::path file = page ? resolve(web_root, req.path == "/web/" ? "/index.html" : req.path.substr(4))
                         : resolve(root, req.path);
    std::error_code ec;
    if (file.empty() || (!hidden.empty() && fs::equivalent(file, hidden, ec))) {
        res.text(404, "not found");
        return;
    }
    const bool config = !page && file.filename() == "remote-config.json";
    const bool shell = page && file.filename() == "index.html";
    std::function<std::string(std::string)> rewrite;
    if (config) rewrite = [&](std::string body) { return replace_all(std::move(body), "{{base}}", base); };
    if (shell)
        rewrite = [&](std::string body) {
            return replace_all(std::move(body), "<!--qm-settings-->",
                               "<script>Module.qmSettings = " +
                                   page_settings(base, origins.games, origins.ads) + ";</script>");
        };
    const fs::path& top = page ? web_root : root;
    answer_file(req, res, top, "/" + file.lexically_relative(top).generic_string(), file, content_type(file),
                config || shell ? base : "", rewrite);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "push") return push_command(argc - 1, argv + 1);
    std::string root_arg, web_arg, port_file, sheet_id, sheet_key, sheet_value = "neta", ads_dir = QM_HOUSE_ADS_DIR;
    std::string listen = "127.0.0.1", fixed_base, secret_file;
    std::string game_base, ad_base, game_listen, ad_listen;
    int port = 0, game_port = 0, ad_port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::cout << usage_text;
            return 0;
        }
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--root") root_arg = v;
        else if (a == "--port") port = std::atoi(v.c_str());
        else if (a == "--port-file") port_file = v;
        else if (a == "--settings") {
            nlohmann::json doc = nlohmann::json::parse(read_file(v), nullptr, false);
            if (!doc.is_object()) {
                std::cerr << "quillmoor-content: " << v << " is not a settings file\n";
                return 1;
            }
            sheet_id = doc.value("spreadsheet_id", sheet_id);
            sheet_key = doc.value("spreadsheet_api_key", sheet_key);
        } else if (a == "--sheet-id") sheet_id = v;
        else if (a == "--sheet-key") sheet_key = v;
        else if (a == "--sheet-value") sheet_value = v;
        else if (a == "--ads") ads_dir = v;
        else if (a == "--web") web_arg = v;
        else if (a == "--game-port") game_port = std::atoi(v.c_str());
        else if (a == "--ad-port") ad_port = std::atoi(v.c_str());
        else if (a == "--game-base") game_base = v;
        else if (a == "--game-listen") game_listen = v;
        else if (a == "--ad-listen") ad_listen = v;
        else if (a == "--ad-base") ad_base = v;
        else if (a == "--listen") listen = v;
        else if (a == "--base") fixed_base = v;
        else if (a == "--secret-file") secret_file = v;
        else return usage();
    }
    for (auto [name, value] : {std::pair{"--base", &fixed_base}, {"--game-base", &game_base}, {"--ad-base", &ad_base}}) {
        while (value->ends_with("/")) value->pop_back();
        if (!value->empty() && !plain_base(*value)) {
            std::cerr << "quillmoor-content: " << name << " " << *value << " is not an http:// or https:// address\n";
            return 2;
        }
    }
    if (fixed_base.empty() && !is_loopback(listen)) {
        std::cerr << "quillmoor-content: listening on " << listen
                  << " needs --base URL, the address the hubs reach this server at (it goes into the "
                     "configuration; what a request's Host header says never does)\n";
        return 2;
    }
    std::string secret;
    if (!secret_file.empty()) {
        std::string error;
        if (!read_secret_file(secret_file, secret, error)) {
            std::cerr << "quillmoor-content: --secret-file: " << error << '\n';
            return 2;
        }
    }
    std::error_code ec;
    const fs::path secret_path = secret_file.empty() ? fs::path() : fs::canonical(secret_file, ec);
    fs::path root = fs::canonical(root_arg, ec);
    if (root_arg.empty() || ec || !fs::is_directory(root)) {
        std::cerr << "quillmoor-content: " << root_arg << " is not a folder\n";
        return 1;
    }

    fs::path web_root;
    if (!web_arg.empty()) {
        web_root = fs::canonical(web_arg, ec);
        if (ec || !fs::is_directory(web_root)) {
            std::cerr << "quillmoor-content: " << web_arg << " is not a folder\n";
            return 1;
        }
    }

    raise_descriptor_limit();
    HttpServer server;
    std::string error;
    const int bound = server.listen(listen, port, error);
    if (bound <= 0) {
        std::cerr << "quillmoor-content: cannot listen on " << listen << ":" << port << ": " << error << '\n';
        return 1;
    }
    const std::string host = listen.find(':') != std::string::npos && listen.front() != '[' ? "[" + listen + "]"
                                                                                           : listen;
    const std::string base = fixed_base.empty() ? "http://" + host + ":" + std::to_string(bound) : fixed_base;
    // The frames' origins: listeners 1 (games) and 2 (ads), on the same address as the hub's.
    FrameOrigins origins;
    if (!web_root.empty()) {
        for (auto [name, address, wanted, given, origin] :
             {std::tuple{"games", game_listen, game_port, &game_base, &origins.games},
              std::tuple{"ads", ad_listen, ad_port, &ad_base, &origins.ads}}) {
            if (address.empty()) address = listen;
            if (given->empty() && (!fixed_base.empty() || !is_loopback(address))) {
                std::cerr << "quillmoor-content: the " << name << "' origin needs its address as the browsers reach "
                          << "it (--game-base, --ad-base)\n";
                return 2;
            }
            const int taken = server.listen(address, wanted, error);
            if (taken <= 0) {
                std::cerr << "quillmoor-content: cannot listen on " << address << ":" << wanted << " for the " << name
                          << "' origin: " << error << '\n';
                return 1;
            }
            const std::string at = address.find(':') != std::string::npos && address.front() != '[' ? "[" + address + "]"
                                                                                                   : address;
            *origin = given->empty() ? "http://" + at + ":" + std::to_string(taken) : *given;
        }
    }

    PushChannel push(server, secret);
    HouseAds house_ads(ads_dir);
    server.set_wants_body([&](const Request& req) { return push.wants_body(req); });
    server.set_handler([&](const Request& req, Response& res, HttpServer::ConnectionId connection) {
        const bool frames = req.listener != 0;
        // The hub's page is for itself alone: no page of another origin (a game's among them) may load its
        // files. The content (pictures, pages, the house ads) and the frames' origins are for pages of any
        // origin: an ad's picture shows in its frame.
        if (!web_root.empty()) {
            const bool page = !frames && (req.path == "/web" || req.path.starts_with("/web/"));
            res.set_header("Cross-Origin-Resource-Policy", page ? "same-origin" : "cross-origin");
        }
        if (!frames && push.answer(req, res, connection)) return;
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            res.text(405, "not allowed");
            return;
        }
        constexpr std::string_view sheet = "/v4/spreadsheets/";
        if (req.path.starts_with(sheet) && req.path.size() > sheet.size()) {
            // The sheet answers only the identifier and key it was started with.
            if (sheet_id.empty() || req.path.substr(sheet.size()) != sheet_id || req.param("key") != sheet_key)
                res.text(403, R"({"error":{"code":403,"message":"The caller does not have permission"}})",
                         "application/json");
            else
                res.text(200, sheet_body(sheet_network(root, sheet_value)), "application/json");
            return;
        }
        const bool ads = req.path.starts_with("/ads/");
        if (!ads || frames || !house_ads.answer(req, res, base))
            answer_path(req, res, root, web_root, base, origins, frames, secret_path);
        if (ads && !res.has_header("Cache-Control")) res.set_header("Cache-Control", cache_control_for(root, req.path));
    });

    if (!port_file.empty()) {
        std::ofstream out(port_file + ".tmp");
        out << bound << '\n';
        out.close();
        fs::rename(port_file + ".tmp", port_file, ec);
    }
    std::cout << "quillmoor-content: serving " << root.string() << " at " << base << std::endl;
    if (!web_root.empty())
        std::cout << "quillmoor-content: the page's games play on " << origins.games << ", its ads on " << origins.ads
                  << std::endl;
    if (secret.empty()) std::cout << "quillmoor-content: no --secret-file: every push message is refused" << std::endl;
    server.run();
    return 0;
}
