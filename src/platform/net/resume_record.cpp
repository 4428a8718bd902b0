/*
 * Stores and reads back what is needed to continue a partial body file. write_resume_record puts
 * address and validator on two lines, and read_resume_record splits them at the first newline.
 * resume_point then accepts the record only for the same address and a body file that is not
 * empty.
 */
#include "platform/net/resume_record.h"

#include <string_view>

#include "platform/fs/files.h"
#include "platform/net/header_text.h"

namespace qm {

std::string resume_path(const std::string& body_file) { return body_file + ".resume"; }

std::optional<ResumeRecord> read_resume_record(Files& files, const std::string& body_file) {
    const auto bytes = files.read_all(resume_path(body_file));
    if (!bytes) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    // The address is taken exactly as written, while trim drops the newline behind the validator:
    // "u\nv\n" gives "u" and "v".
    ResumeRecord record{std::string(text.substr(0, newline)), std::string(trim(text.substr(newline + 1)))};
    if (record.validator.empty()) return std::nullopt;
    return record;
}

std::optional<ResumePoint> resume_point(Files& files, const std::string& body_file, const std::string& url) {
    auto record = read_resume_record(files, body_file);
    const std::int64_t length = files.length(body_file);
    if (!record || record->url != url || length <= 0) return std::nullopt;
    return ResumePoint{static_cast<std::uint64_t>(length), std::move(record->validator)};
}

void write_resume_record(Files& files, const std::string& body_file, const ResumeRecord& record) {
    const std::string path = resume_path(body_file);
    if (record.validator.empty()) {
        // A record left in place would pair the old validator with the new body.
        files.remove_file(path);
        return;
    }
    const std::string text = record.url + "\n" + record.validator + "\n";
    if (auto writer = files.open_write(path)) {
        if (!writer->write(text.data(), text.size()) || !writer->close()) files.remove_file(path);
    }
}

}  // namespace qm
