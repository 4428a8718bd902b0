// quillmoor-content: serves the hub's content folder (remote configuration, game packages, pages, icons, the
// ad-network override sheet): on this machine's loopback address for local play and tests, or on the
// network (--listen) for the hubs of other machines.
//
//   quillmoor-content --root DIR [--port N] [--port-file FILE] [--settings FILE] [--sheet-id ID]
//                     [--sheet-key KEY] [--sheet-value TEXT] [--ads DIR] [--listen ADDRESS] [--base URL]
//                     [--web DIR]
//   quillmoor-content push [--server URL] [--settings FILE] [--app-id ID] TEXT   (see push_channel.h)
//
// The sheet's identifier and key default to the hub's settings file ("spreadsheet_id",
// "spreadsheet_api_key"); the sheet answers nothing else. Its rewarded cell reads TEXT ("neta" by default),
// or the first line of "sheet-network.txt" in the content folder while that file exists.
//
// "{{base}}" in remote-config.json becomes this server's own address, so the port can be chosen at run time
// (0, the default, takes a free one): --base URL when given, else the address the hub asked (its Host) when
// the server listens beyond the loopback address. Push messages are taken from this machine only. /mirror2/... and /mirror3/... serve the same files as the root, so the
// configuration's second and third package addresses work too. /ads/... is the house-ad network
// (house_ads.h), described by the files of DIR (default: the project's content/ads). Files and house-ad
// answers carry the folder's cache headers, and files are served as a static host does (static_files.h).
//
// --web DIR serves the browser runner's page folder (build/web/page) under /web/, its shell told to take its
// content from this server's own address (as the configuration's "{{base}}"). Every answer is then
// cross-origin isolated (the page's threads need that), which same-origin game pages in the page's frames
// carry as well.
#include <httplib.h>
#include "house_ads.h"
#include "static_files.h"
#include <nlohmann/json.hpp>

#include "push_channel.h"

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

httplib::Server* running = nullptr;

void stop(int) {
    if (running) running->stop();
}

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

int usage() {
    std::cerr << "usage: quillmoor-content --root DIR [--port N] [--port-file FILE] [--settings FILE] "
                 "[--sheet-id ID] [--sheet-key KEY] [--sheet-value TEXT] [--ads DIR] [--listen ADDRESS] "
                 "[--base URL] [--web DIR]\n";
    return 2;
}

bool is_loopback(const std::string& address) {
    return address == "::1" || address.rfind("127.", 0) == 0 || address == "localhost";
}

// The address a hub reached us at, from its Host header, when that is a plain host and port.
std::string base_from_host(const std::string& host) {
    if (host.empty() || host.size() > 255) return {};
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']')
            return {};
    return "http://" + host;
}

// The browser runner's settings for a page served from `base`, as a script's object literal (no "<" in it,
// so it cannot close the script element).
std::string page_settings(const std::string& base) {
    std::string text = nlohmann::json{{"content_base_url", base},
                                      {"remote_config_url", base + "/remote-config.json"},
                                      {"spreadsheet_url", base}}
                           .dump();
    return replace_all(text, "<", "\\u003c");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "push") return push_command(argc - 1, argv + 1);
    std::string root_arg, web_arg, port_file, sheet_id, sheet_key, sheet_value = "neta", ads_dir = QM_HOUSE_ADS_DIR;
    std::string listen = "127.0.0.1", fixed_base;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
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
        else if (a == "--listen") listen = v;
        else if (a == "--base") fixed_base = v;
        else return usage();
    }
    std::error_code ec;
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

    httplib::Server server;
    std::string base;
    if (!web_root.empty())
        server.set_default_headers({{"Cross-Origin-Opener-Policy", "same-origin"},
                                    {"Cross-Origin-Embedder-Policy", "require-corp"},
                                    {"Cross-Origin-Resource-Policy", "same-origin"}});
    server.Get("/v4/spreadsheets/(.+)", [&](const httplib::Request& req, httplib::Response& res) {
        // The sheet answers only the identifier and key it was started with.
        if (sheet_id.empty() || req.matches[1] != sheet_id || req.get_param_value("key") != sheet_key) {
            res.status = 403;
            res.set_content(R"({"error":{"code":403,"message":"The caller does not have permission"}})",
                            "application/json");
            return;
        }
        res.set_content(sheet_body(sheet_network(root, sheet_value)), "application/json");
    });
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // Anyone on the network may read; only this machine sends the hubs notifications.
        if (req.method == "POST" && req.path.rfind("/push/", 0) == 0 && !is_loopback(req.remote_addr)) {
            res.status = 403;
            res.set_content("push messages are taken from this machine only", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    PushChannel push;
    push.attach(server);
    HouseAds house_ads(ads_dir);
    house_ads.install(server, base);
    server.set_post_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path.rfind("/ads/", 0) == 0 && !res.has_header("Cache-Control"))
            res.set_header("Cache-Control", cache_control_for(root, req.path));
    });
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        const bool page = !web_root.empty() && (req.path == "/web" || req.path.rfind("/web/", 0) == 0);
        if (req.path == "/web") {
            res.set_redirect("/web/");
            return;
        }
        fs::path file = page ? resolve(web_root, req.path == "/web/" ? "/index.html" : req.path.substr(4))
                             : resolve(root, req.path);
        if (file.empty()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        std::string body = read_file(file);
        const bool config = !page && file.filename() == "remote-config.json";
        const bool shell = page && file.filename() == "index.html";
        std::string own = base;
        if ((config || shell) && fixed_base.empty() && !is_loopback(listen))
            if (std::string asked = base_from_host(req.get_header_value("Host")); !asked.empty()) own = asked;
        if (config) body = replace_all(body, "{{base}}", own);
        if (shell)
            body = replace_all(body, "<!--qm-settings-->",
                               "<script>Module.qmSettings = " + page_settings(own) + ";</script>");
        const fs::path& top = page ? web_root : root;
        answer_file(req, res, top, "/" + file.lexically_relative(top).generic_string(), file, std::move(body),
                    content_type(file), config || shell ? own : "");
    });

    int bound = port > 0 ? (server.bind_to_port(listen, port) ? port : -1) : server.bind_to_any_port(listen);
    if (bound <= 0) {
        std::cerr << "quillmoor-content: cannot listen on " << listen << ":" << port << '\n';
        return 1;
    }
    base = fixed_base.empty() ? "http://" + (listen == "0.0.0.0" ? std::string("127.0.0.1") : listen) + ":" +
                                    std::to_string(bound)
                              : fixed_base;
    if (!port_file.empty()) {
        std::ofstream out(port_file + ".tmp");
        out << bound << '\n';
        out.close();
        fs::rename(port_file + ".tmp", port_file, ec);
    }
    std::cout << "quillmoor-content: serving " << root.string() << " at " << base << std::endl;
    running = &server;
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    server.listen_after_bind();
    return 0;
}
