#include "platform/net/resume_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

#include "platform/fs/files.h"

namespace qm {

std::string resume_path(const std::string& body_file) { return body_file + ".resume"; }

std::optional<ResumeRecord> read_resume_record(const std::string& body_file) {
    const auto bytes = DiskFiles().read_all(resume_path(body_file));
    if (!bytes) return std::nullopt;
    const std::string text(bytes->begin(), bytes->end());
    const auto newline = text.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    std::string validator = text.substr(newline + 1);
    while (!validator.empty() && std::isspace(static_cast<unsigned char>(validator.back()))) validator.pop_back();
    std::size_t lead = 0;
    while (lead < validator.size() && std::isspace(static_cast<unsigned char>(validator[lead]))) ++lead;
    ResumeRecord record{text.substr(0, newline), validator.substr(lead)};
    if (record.validator.empty()) return std::nullopt;
    return record;
}

void write_resume_record(const std::string& body_file, const ResumeRecord& record) {
    const std::string path = resume_path(body_file);
    if (record.validator.empty()) {
        ::unlink(path.c_str());
        return;
    }
    const std::string text = record.url + "\n" + record.validator + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        write_fully(fd, text.data(), text.size());
        ::close(fd);
    }
}

}  // namespace qm
