/*
 * Maps a game's page on disk to an address in the hub's scheme and answers the web view's requests
 * for that address from the page's folder. `folder_page_of` splits a path into folder, host and
 * URI, and `serve_folder` hangs a copy of that on the view. Each request then reaches `answer`,
 * which finds the copy again through the view, compares hosts and lets `file_in_folder` decide
 * which file, if any, may be read. The scheme has to be registered before a view can load such an
 * address.
 */
#include "platform/desktop/game_folder_scheme.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/core/log.h"
#include "platform/desktop/gobject_ref.h"

namespace qm {

namespace {

// Key of the `FolderPage` stored on a view: `serve_folder` writes it, `answer` and
// `file_address_of` cast it back, so nothing of another type may be stored under it.
constexpr const char* page_key = "qm-folder-page";

std::optional<std::string> real_path(const std::string& path) {
    // With a null buffer `realpath` allocates the result with malloc, hence `free` and not
    // `g_free`. It fails when the path does not exist.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// "Game 3" gives "game3". A name with no letter or digit, or the empty name of the root folder,
// gives "game", so the URI always has a host.
std::string host_of_folder(std::string_view name) {
    std::string host;
    // The casts matter: bytes above 127 may be negative as plain `char`, which `isalnum` and
    // `tolower` do not accept.
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host.empty() ? "game" : host;
}

void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& why) {
    debug_log(concat("web view: ", webkit_uri_scheme_request_get_uri(request), " refused: ", why));
    GErrorHolder error(g_error_new_literal(G_IO_ERROR, code, why.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// The page is looked up anew for each request, so a later `serve_folder` on the same view takes
// effect without registering again. Every way out finishes the request, either through `refuse` or
// with a response.
void answer(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const auto* page = view ? static_cast<const FolderPage*>(g_object_get_data(G_OBJECT(view), page_key)) : nullptr;
    if (!page) return refuse(request, G_IO_ERROR_PERMISSION_DENIED, "this page serves no folder");
    // The ENCODED flag leaves percent escapes in the path, so that `file_in_folder` is the one to
    // decode them and can still see an escaped "/".
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return refuse(request, G_IO_ERROR_INVALID_ARGUMENT, "not an address");
    const char* host = g_uri_get_host(uri);
    // `host` points into `uri`, so the comparison and the copy of the path are both done before
    // the unref.
    const bool same_host = host && page->host == host;
    const std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    if (!same_host) return refuse(request, G_IO_ERROR_PERMISSION_DENIED, "another game's folder");
    Expected<std::string> file = file_in_folder(page->folder, path);
    if (!file) return refuse(request, G_IO_ERROR_NOT_FOUND, file.error());

    GErrorHolder error;
    GRef<GFileInputStream> in;
    {
        auto gfile = GRef<GFile>::adopt(g_file_new_for_path(file->c_str()));
        in = GRef<GFileInputStream>::adopt(g_file_read(gfile.get(), nullptr, error.out()));
    }
    if (!in) return refuse(request, G_IO_ERROR_NOT_FOUND, error.message("cannot read the file"));
    // -1 tells WebKit the length is unknown; it stays so when the query fails, and the file is
    // still served.
    gint64 size = -1;
    if (auto info = GRef<GFileInfo>::adopt(
            g_file_input_stream_query_info(in.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr)))
        size = g_file_info_get_size(info.get());
    // The response takes a reference of its own on the stream, the request one on the response.
    auto response =
        GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(G_INPUT_STREAM(in.get()), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    // `file` is the resolved path, so for a symbolic link the type follows the target's name, not
    // the requested one.
    webkit_uri_scheme_response_set_content_type(response.get(), mime_type_of(*file).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::optional<FolderPage> folder_page_of(const std::string& address) {
    if (address.empty()) return std::nullopt;
    std::string path;
    if (address.rfind("file:", 0) == 0) {
        GText local(g_filename_from_uri(address.c_str(), nullptr, nullptr));
        if (!local) return std::nullopt;
        path = local.get();
    } else if (address[0] == '/' || !g_uri_peek_scheme(address.c_str())) {
        path = address;
    } else {
        return std::nullopt;
    }
    // Tested before canonicalizing, which drops a trailing slash and would make a folder look like
    // a file name.
    if (path.back() == '/') return std::nullopt;
    // A relative path is resolved against the current directory; "." and ".." are removed by text
    // alone, without following links.
    GText absolute(g_canonicalize_filename(path.c_str(), nullptr));
    const std::string full = absolute.get();
    const std::size_t slash = full.rfind('/');
    if (slash == std::string::npos || slash + 1 == full.size()) return std::nullopt;
    FolderPage page;
    page.folder = slash == 0 ? "/" : full.substr(0, slash);
    const std::size_t parent = page.folder.rfind('/');
    page.host = host_of_folder(std::string_view(page.folder).substr(parent + 1));
    // Without escaping, a "#" or "?" in the file name would end the path: "a#1.html" becomes
    // "a%231.html".
    GText name(g_uri_escape_string(full.c_str() + slash + 1, nullptr, FALSE));
    page.uri = concat(game_folder_scheme, "://", page.host, "/", name.get());
    return page;
}

// "/img//a%20b.png" is decoded to "/img//a b.png", rebuilt as "img/a b.png" without the empty
// segment, then resolved under the folder.
Expected<std::string> file_in_folder(const std::string& folder, const std::string& uri_path) {
    if (uri_path.empty() || uri_path[0] != '/') return Error{"not a path within the folder"};
    // An escaped "/" or NUL could make one segment two, or end the path early: refused, not decoded.
    GText decoded(g_uri_unescape_string(uri_path.c_str(), "/"));
    if (!decoded) return Error{"an escaped separator in the path"};
    std::string relative;
    std::string_view rest(decoded.get());
    while (!rest.empty()) {
        const std::size_t cut = rest.find('/');
        const std::string_view segment = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (segment.empty()) continue;
        // Checked after decoding, so "%2e%2e" is refused like "..".
        if (segment == "." || segment == "..") return Error{"a path out of the folder"};
        if (!relative.empty()) relative += '/';
        relative += segment;
    }
    if (relative.empty()) return Error{"the folder itself"};
    // The folder is resolved too; if it is itself reached through a link, the comparison below
    // would otherwise fail for its own files.
    const std::optional<std::string> root = real_path(folder);
    if (!root) return Error{"the game's folder is gone"};
    const std::optional<std::string> real = real_path(folder + "/" + relative);
    if (!real) return Error{"no such file"};
    // A link inside the folder may point anywhere; only where it lands counts.
    const std::string prefix = root->back() == '/' ? *root : *root + '/';
    // The prefix ends in "/", so the folder "/games/a" does not match "/games/ab/x.js".
    if (real->compare(0, prefix.size(), prefix) != 0) return Error{"a path out of the folder"};
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Error{"not a file"};
    return *real;
}

std::string mime_type_of(const std::string& file_name) {
    // The types pages depend on, whatever the machine's MIME database says (a module script or a
    // WebAssembly stream is refused under another type).
    static constexpr std::pair<std::string_view, std::string_view> known[] = {
        {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},           {"json", "application/json"},
        {"map", "application/json"},  {"wasm", "application/wasm"},  {"txt", "text/plain"},
        {"xml", "application/xml"},   {"svg", "image/svg+xml"},      {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
        {"webp", "image/webp"},       {"ico", "image/x-icon"},       {"bmp", "image/bmp"},
        {"mp3", "audio/mpeg"},        {"ogg", "audio/ogg"},          {"oga", "audio/ogg"},
        {"wav", "audio/wav"},         {"m4a", "audio/mp4"},          {"aac", "audio/aac"},
        {"opus", "audio/ogg"},        {"flac", "audio/flac"},        {"mp4", "video/mp4"},
        {"webm", "video/webm"},       {"ogv", "video/ogg"},          {"woff", "font/woff"},
        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},           {"otf", "font/otf"},
    };
    const std::size_t slash = file_name.rfind('/');
    const std::size_t dot = file_name.rfind('.');
    // The dot must come after the last slash: in "/games/v1.2/readme" it belongs to a folder, so
    // there is no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = file_name.substr(dot + 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& [e, type] : known)
            if (e == ext) return std::string(type);
    }
    gboolean uncertain = FALSE;
    // Guesses from the name alone, as no data is passed; an uncertain guess becomes the generic
    // binary type.
    GText guessed(g_content_type_guess(file_name.c_str(), nullptr, 0, &uncertain));
    GText mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
    if (!mime || uncertain) return "application/octet-stream";
    return mime.get();
}

std::string file_address_of(WebKitWebView* view, const std::string& uri) {
    const auto* page = view ? static_cast<const FolderPage*>(g_object_get_data(G_OBJECT(view), page_key)) : nullptr;
    if (!page) return uri;
    // Here the path is decoded, since `g_filename_to_uri` escapes it again. Only the path is
    // carried over; a query or fragment is dropped.
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return uri;
    std::string out = uri;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    if (scheme && std::string_view(scheme) == game_folder_scheme && host && page->host == host) {
        GText file(g_filename_to_uri((page->folder + g_uri_get_path(parsed)).c_str(), nullptr, nullptr));
        if (file) out = file.get();
    }
    g_uri_unref(parsed);
    return out;
}

void register_game_folder_scheme() {
    static bool done = false;
    if (done) return;
    done = true;
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), game_folder_scheme, answer, nullptr,
                                           nullptr);
}

void serve_folder(WebKitWebView* view, const std::optional<FolderPage>& page) {
    if (!view) return;
    if (!page) {
        g_object_set_data(G_OBJECT(view), page_key, nullptr);
        return;
    }
    // The view owns this copy: it is deleted when another page replaces it, when it is set to null
    // above, or with the view.
    g_object_set_data_full(G_OBJECT(view), page_key, new FolderPage(*page),
                           [](gpointer p) { delete static_cast<FolderPage*>(p); });
}

}  // namespace qm
