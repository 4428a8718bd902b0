/*
 * Gives a test its own folder on disk, and helpers to write, read and list files. Failures in
 * set-up are reported to the running test without throwing, while reading and listing put markers
 * such as "<missing>" in the result, so a comparison shows them.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace qm::test {

TempDir::TempDir() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "qm-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        // path_ stays empty here, which tells the destructor that there is nothing to remove.
        return;
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing first flushes the buffer, so the check below also sees errors that appear at that
    // point.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> folder_tree(const std::string& root) {
    namespace stdfs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status looks at the link itself, so a link to a file is listed as "<link>".
        const auto type = it->symlink_status(ec).type();
        out[it->path().lexically_relative(root).string()] = type == stdfs::file_type::regular   ? read_file(it->path())
                                                            : type == stdfs::file_type::directory ? "<dir>"
                                                                                                  : "<link>";
    }
    return out;
}

}  // namespace qm::test
