// A fresh folder under the system's temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <map>
#include <string>

namespace qm::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes `content` to `path` in one go (test set-up only; fails the running test on error).
void write_file(const std::string& path, const std::string& content);
// The file's content, or "<missing>" when it cannot be read.
std::string read_file(const std::string& path);
// Every entry under `root` by its relative path: a file's content, "<dir>" for a folder, "<link>" for
// anything else (links are not followed).
std::map<std::string, std::string> folder_tree(const std::string& root);

}  // namespace qm::test
