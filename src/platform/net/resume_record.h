// What a resumable body file was fetched from and how the server identified that body, kept beside the file
// (FILE.resume, the address and the validator one per line), so that the next request for the same address
// asks only for the rest. Every HTTP client of ours keeps it alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm {

class Files;

struct ResumeRecord {
    std::string url;
    std::string validator;  // a strong ETag or a Last-Modified date, sent back as If-Range
};

// Where a request continues a partial body file: its length so far and the validator for If-Range.
struct ResumePoint {
    std::uint64_t from = 0;
    std::string validator;
};

std::string resume_path(const std::string& body_file);
// Nothing when there is no record or it names no validator.
std::optional<ResumeRecord> read_resume_record(Files& files, const std::string& body_file);
// Nothing unless the record names `url` and part of the file is there.
std::optional<ResumePoint> resume_point(Files& files, const std::string& body_file, const std::string& url);
// Written as the body starts (no validator: any old record goes). Not synced: a record torn by a crash only
// costs a fresh start (its validator no longer matches).
void write_resume_record(Files& files, const std::string& body_file, const ResumeRecord& record);

}  // namespace qm
