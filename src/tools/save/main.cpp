// quillmoor-save: the support tool for the hub's save file. `show FILE` prints the record as JSON;
// `write FILE` reads that JSON from standard input and writes the file crash-safely with the hub's writer.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/save/save_json.h"
#include "app/save/save_record.h"
#include "platform/fs/data_lock.h"
#include "platform/fs/files.h"

namespace {

constexpr const char* kUsage =
    "usage: quillmoor-save [--library NAME] show FILE\n"
    "       quillmoor-save [--library NAME] write FILE < JSON\n"
    "  show   prints the save record in FILE as JSON\n"
    "  write  reads the JSON shape that show prints and writes FILE (lists may omit capacity and version)\n"
    "  --library NAME  the code library named in a written file (default \"Quillmoor\")\n";

int show(const std::string& path) {
    qm::DiskFiles files;
    auto bytes = files.read_all(path);
    if (!bytes) {
        std::cerr << "quillmoor-save: cannot read " << path << "\n";
        return 1;
    }
    qm::DecodeResult result = qm::decode_save(*bytes);
    if (!result) {
        std::cerr << "quillmoor-save: " << path << " is not a readable save file: " << result.error << "\n";
        return 1;
    }
    // One member a line, each value compact: a 101-entry array stays one line.
    auto json = qm::save_to_json(*result.save, result.null_members);
    std::cout << "{";
    bool first = true;
    for (const auto& [name, value] : json.items()) {
        std::cout << (first ? "\n  " : ",\n  ") << nlohmann::json(name).dump() << ": " << value.dump();
        first = false;
    }
    std::cout << (first ? "}\n" : "\n}\n");
    return 0;
}

int write(const std::string& path, std::string_view library) {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        std::cerr << "quillmoor-save: standard input is not JSON\n";
        return 1;
    }
    auto save = qm::save_from_json(json);
    if (!save) {
        std::cerr << "quillmoor-save: " << save.error() << "\n";
        return 1;
    }
    // Not while a hub runs on the folder: its next save would put back what this one replaced.
    const auto lock = qm::DataLock::take(qm::path_folder(path));
    if (!lock) {
        std::cerr << "quillmoor-save: " << lock.error() << "\n";
        return 1;
    }
    qm::DiskFiles files;
    if (!files.write_atomic(path, qm::encode_save(*save, library))) {
        std::cerr << "quillmoor-save: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string library = "Quillmoor";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--library") {
            if (i + 1 >= argc) {
                std::cerr << kUsage;
                return 2;
            }
            library = argv[++i];
        } else if (a.starts_with("--library=")) {
            library = std::string(a.substr(10));
        } else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else {
            args.emplace_back(a);
        }
    }
    if (args.size() == 2 && args[0] == "show") return show(args[1]);
    if (args.size() == 2 && args[0] == "write") return write(args[1], library);
    std::cerr << kUsage;
    return 2;
}
