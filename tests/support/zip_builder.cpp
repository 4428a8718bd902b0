/*
 * Builds a ZIP archive in memory for a test and hands back its raw bytes, with helpers to make
 * filler data and to locate bytes in the result. The archive is written into a libzip source that
 * starts empty; closing the archive writes it out, and the same source is then reopened and read
 * into a vector. The source therefore has to outlive the archive, which is why it holds an extra
 * reference between opening and the final free. Failures are reported to the running test and give
 * an empty vector.
 */
#include "support/zip_builder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>

namespace qm::test {

// A linear congruential generator: the unsigned multiplication wraps modulo 2^32, and bits 16 to
// 23 become the byte because the lowest bits of such a generator repeat quickly.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string data(size, '\0');
    std::uint32_t x = seed;
    for (auto& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

std::vector<std::uint8_t> make_zip(const std::vector<ZipEntryData>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        ADD_FAILURE() << "cannot create an archive: " << zip_error_strerror(&error);
        // The archive takes over the source only when opening succeeds, so here it is still ours
        // to free.
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        return {};
    }
    zip_error_fini(&error);
    zip_source_keep(source);  // the bytes are read back from it after zip_close

    bool ok = true;
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        if (!entry.name.empty() && entry.name.back() == '/') {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The final 0 leaves the buffer with the caller, and libzip reads it as late as
            // zip_close, so `entries` must stay unchanged until then.
            zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            index = data ? zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
            // A failed zip_file_add does not take the source over.
            if (index < 0 && data) zip_source_free(data);
        }
        if (index < 0) {
            ok = false;
            break;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (entry.store) zip_set_file_compression(archive, i, ZIP_CM_STORE, 0);
        // The Unix mode sits in the upper 16 bits of the external attributes; 0120000 is the
        // symbolic link type and 0777 its permissions.
        if (entry.symlink) zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    }
    // A failed zip_close leaves the archive open, so both failures can still read its error and
    // discard it.
    if (!ok || zip_close(archive) != 0) {
        ADD_FAILURE() << "cannot write the archive: " << zip_strerror(archive);
        zip_discard(archive);
        // zip_discard gave up the archive's reference; this gives up the one from zip_source_keep.
        zip_source_free(source);
        return {};
    }

    std::vector<std::uint8_t> bytes;
    zip_stat_t stat;
    if (zip_source_stat(source, &stat) == 0 && zip_source_open(source) == 0) {
        bytes.resize(stat.size);
        const zip_int64_t n = zip_source_read(source, bytes.data(), bytes.size());
        if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size) bytes.clear();
        zip_source_close(source);
    }
    zip_source_free(source);
    if (bytes.empty()) ADD_FAILURE() << "cannot read the archive back";
    return bytes;
}

// `from` may equal the size, which searches an empty range. The result counts from the start of
// `bytes`, not from `from`.
std::size_t find_bytes(const std::vector<std::uint8_t>& bytes, const std::string& needle, std::size_t from) {
    if (from > bytes.size()) return std::string::npos;
    const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), needle.begin(),
                                needle.end());
    return it == bytes.end() ? std::string::npos : static_cast<std::size_t>(it - bytes.begin());
}

}  // namespace qm::test
