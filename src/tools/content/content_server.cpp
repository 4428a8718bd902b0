// quillmoor-content: serves the hub's content folder (remote configuration, game packages, pages, icons, the
// ad-network override sheet) on this machine's loopback address only, for local play and tests.
//
//   quillmoor-content --root DIR [--port N] [--port-file FILE] [--settings FILE] [--sheet-id ID]
//                     [--sheet-key KEY] [--sheet-value TEXT] [--ads DIR] [--web DIR]
//   quillmoor-content push [--server URL] [--settings FILE] [--app-id ID] TEXT   (see push_channel.h)
//
// The sheet's identifier and key default to the hub's settings file ("spreadsheet_id",
// "spreadsheet_api_key"); the sheet answers nothing else. Its rewarded cell reads TEXT ("neta" by default),
// or the first line of "sheet-network.txt" in the content folder while that file exists.
//
// "{{base}}" in remote-config.json becomes this server's own address, so the port can be chosen at run time
// (0, the default, takes a free one). /mirror2/... and /mirror3/... serve the same files as the root, so the
// configuration's second and third package addresses work too. /ads/... is the house-ad network
// (house_ads.h), described by the files of DIR (default: the project's content/ads).
//
// --web DIR serves the browser runner's page folder (build/web/page) under /web/, its shell told to take its
// content from this server. Every answer is then cross-origin isolated (the page's threads need that), which
// same-origin game pages in the page's frames carry as well.
#include <httplib.h>
#include "house_ads.h"
#include <nlohmann/json.hpp>

#include "push_channel.h"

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
                 "[--sheet-id ID] [--sheet-key KEY] [--sheet-value TEXT] [--ads DIR] [--web DIR]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "push") return push_command(argc - 1, argv + 1);
    std::string root_arg, web_arg, port_file, sheet_id, sheet_key, sheet_value = "neta", ads_dir = QM_HOUSE_ADS_DIR;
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
    PushChannel push;
    push.attach(server);
    HouseAds house_ads(ads_dir);
    house_ads.install(server, base);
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
        if (file.filename() == "remote-config.json") body = replace_all(body, "{{base}}", base);
        if (page && file.filename() == "index.html")
            body = replace_all(body, "<!--qm-settings-->",
                               "<script>Module.qmSettings = {content_base_url: \"" + base +
                                   "\", remote_config_url: \"" + base + "/remote-config.json\", spreadsheet_url: \"" +
                                   base + "\"};</script>");
        res.set_content(body, content_type(file));
    });

    int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::cerr << "quillmoor-content: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    base = "http://127.0.0.1:" + std::to_string(bound);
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
