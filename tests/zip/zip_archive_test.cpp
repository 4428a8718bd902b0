/*
 * Exercises ZipArchive from opening to unpacking, with real files in a temporary folder. Most
 * tests build an archive in memory with make_zip, and the damaging ones patch header fields or
 * data at the places headers_of finds before opening it. Entries are unpacked by index with
 * write_entry or write_entry_part, and the tests compare the status, the message and what is left
 * on disk. Where a field exists both in the local header and in the central directory, the patches
 * usually change both, since a difference between the copies is a case of its own.
 */
#include "platform/zip/zip_archive.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/limited_files.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qm {
namespace {

using test::find_bytes;
using test::make_zip;
using test::read_file;
using test::ZipEntryData;

// Offsets of the sizes inside the two copies of an entry's header.
constexpr std::size_t local_name_offset = 30;
// This is the uncompressed size. The compressed one sits four bytes earlier in both headers, at 18
// and 20, and is reached with those plain numbers below.
constexpr std::size_t local_size_offset = 22;
constexpr std::size_t central_name_offset = 46;
constexpr std::size_t central_size_offset = 24;

// The low byte goes first, as zip stores its numbers: 5000, which is 0x1388, becomes 88 13 00 00.
// The four bytes must already be there, because the vector is not grown.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A name occurs first in the entry's local header, then in the central directory.
struct HeaderOffsets {
    std::size_t local;
    std::size_t central;
};
// Finds where the two headers start by stepping back from the name over the fixed part before it:
// a name at byte 30 means a local header at 0. The name must not occur earlier in entry data or
// inside another name, or the offsets point elsewhere. Names with a dot cannot turn up in stored
// pattern() text, which holds only letters.
HeaderOffsets headers_of(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const std::size_t first = find_bytes(bytes, name);
    const std::size_t second = find_bytes(bytes, name, first + 1);
    EXPECT_NE(second, std::string::npos) << name;
    return {first - local_name_offset, second - central_name_offset};
}

// The seed is fixed, so one size gives the same text each time and a test can call this again
// instead of keeping a copy. The text for a smaller size is the beginning of the text for a larger
// one.
std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t x = 12345;
    for (auto& c : data) {
        x = x * 1103515245u + 12345u;
        // The upper half of x is used because the low bits of such a generator repeat after short
        // cycles. The first step gives x = 3554416254, whose upper half 54236 is divisible by 26,
        // so the text starts with 'a'.
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return data;
}

// A failure is recorded here but does not end the calling test, since the function returns a
// value. The null pointer it gives back is what the callers' ASSERT_TRUE stops on.
std::unique_ptr<ZipArchive> open_ok(std::vector<std::uint8_t> bytes) {
    auto archive = ZipArchive::open(std::move(bytes));
    EXPECT_TRUE(archive) << archive.error();
    return archive ? *std::move(archive) : nullptr;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    test::TempDir dir;
    DiskFiles files;
};

TEST_F(ZipArchiveTest, ListsEntriesInArchiveOrderWithSizes) {
    const std::string page(10000, 'a');
    auto archive = open_ok(make_zip({
        {"index.html", page},
        {"img/", ""},
        {"img/logo.png", "stored bytes", true},
        {"z.txt", "z"},
        {"a.txt", ""},
    }));
    ASSERT_TRUE(archive);
    const auto& entries = archive->entries();
    ASSERT_EQ(entries.size(), 5u);
    const char* names[] = {"index.html", "img/", "img/logo.png", "z.txt", "a.txt"};
    const std::uint64_t sizes[] = {10000, 0, 12, 1, 0};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, names[i]);
        EXPECT_EQ(entries[i].size, sizes[i]) << names[i];
        EXPECT_FALSE(entries[i].is_symlink) << names[i];
    }
    EXPECT_LT(entries[0].compressed_size, 1000u) << "deflated";
    EXPECT_EQ(entries[2].compressed_size, 12u) << "stored";
}

TEST_F(ZipArchiveTest, WriteEntryWritesTheBytesAcrossManyChunks) {
    const std::string big = pattern(700 * 1024);  // more than two chunks
    auto archive = open_ok(make_zip({{"small.txt", "hello"}, {"big.bin", big}, {"empty", ""}}));
    ASSERT_TRUE(archive);
    test::write_file(dir / "big.bin", "an old, shorter file");

    for (std::size_t i = 0; i < 3; ++i) {
        const std::string path = dir / std::string(archive->entries()[i].name);
        const ZipResult result = archive->write_entry(i, path, files);
        EXPECT_TRUE(result.ok()) << result.message;
    }
    EXPECT_EQ(read_file(dir / "small.txt"), "hello");
    EXPECT_EQ(read_file(dir / "big.bin"), big);
    EXPECT_EQ(files.length(dir / "empty"), 0);
}

// Written a piece at a time (as the web build's unpacker writes, a piece a slice), an entry comes out as
// written whole, stored or deflated; a damaged one still fails at its end and leaves no file; a reader that
// goes, or turns to another entry, mid-way takes the unfinished file with it.
TEST_F(ZipArchiveTest, AnEntryWrittenInPiecesIsTheWholeEntryAndChecksTheSame) {
    const std::string big = pattern(3 * 1024 * 1024);
    for (const bool store : {true, false}) {
        const std::string what = store ? "stored" : "deflated";
        auto bytes = make_zip({{"big.bin", big, store}, {"small.txt", "hello", store}});
        auto archive = open_ok(bytes);
        ASSERT_TRUE(archive) << what;
        const std::string path = dir / "big.bin";
        int pieces = 0;
        // An empty optional means that more of the entry remains, and a value ends the loop with
        // the final result, so pieces counts the unfinished calls alone. 3 MiB at 256 KiB a call
        // makes 12 portions; the check asks for just 4 and leaves the exact split open.
        std::optional<ZipResult> result;
        while (!(result = archive->write_entry_part(0, path, files, 256 * 1024))) ++pieces;
        EXPECT_TRUE(result->ok()) << what << ": " << result->message;
        EXPECT_GE(pieces, 4) << what << ": the entry is written over several calls";
        EXPECT_EQ(read_file(path), big) << what;

        // Damaged near its end: every piece before goes through, the last says so and the file goes.
        const auto at = headers_of(bytes, "big.bin");
        const std::size_t data_start = at.local + local_name_offset + 7;  // "big.bin", no extra field
        // The name of the second entry stands 30 bytes into its own local header, so this length
        // takes in that fixed part as well. With N bytes of data it comes to N + 30, and the loop
        // below, from compressed - 40 up to compressed - 30, hits bytes N - 10 to N - 1, the last
        // ten of the data.
        const std::size_t compressed = find_bytes(bytes, "small.txt") - data_start;
        for (std::size_t i = compressed - 40; i < compressed - 30; ++i) bytes[data_start + i] ^= 0x5a;
        auto damaged = open_ok(bytes);
        ASSERT_TRUE(damaged) << what;
        while (!(result = damaged->write_entry_part(0, path, files, 256 * 1024))) {
        }
        EXPECT_EQ(result->status, ZipStatus::invalid_data) << what;
        // The path held the complete file from the run above, so the failure must remove the file
        // even though a good one was there when writing began.
        EXPECT_FALSE(files.exists(path)) << what << ": a half-written file must not stay behind";

        // Left mid-way: by turning to another entry, and by the reader's end.
        auto left = open_ok(make_zip({{"big.bin", big, store}, {"small.txt", "hello", store}}));
        ASSERT_TRUE(left) << what;
        EXPECT_FALSE(left->write_entry_part(0, path, files, 256 * 1024)) << what;
        ASSERT_TRUE(files.exists(path)) << what;
        // Five bytes fit in one portion, so this call returns a result at once. Asking for entry 1
        // is also what makes the reader drop entry 0.
        const auto other = left->write_entry_part(1, dir / "small.txt", files, 256 * 1024);
        EXPECT_TRUE(other && other->ok()) << what;
        EXPECT_FALSE(files.exists(path)) << what << ": the entry left for another is taken away";
        EXPECT_FALSE(left->write_entry_part(0, path, files, 256 * 1024)) << what;
        left.reset();
        EXPECT_FALSE(files.exists(path)) << what << ": the entry left by a reader that goes is taken away";
    }
}

TEST_F(ZipArchiveTest, BytesThatAreNoArchiveGiveNothingAndAMessage) {
    auto good = make_zip({{"a.txt", pattern(5000)}, {"b.txt", "b"}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"an error page", std::vector<std::uint8_t>(300, '<')},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2)},
    };
    for (const auto& c : cases) {
        auto archive = ZipArchive::open(c.bytes);
        EXPECT_FALSE(archive) << c.what;
        EXPECT_FALSE(archive.error().empty()) << c.what;
    }
}

TEST_F(ZipArchiveTest, DamagedEntryDataIsInvalidData) {
    const std::string data = pattern(4000);
    struct Case {
        const char* what;
        bool store;
    };
    for (const Case c : {Case{"stored", true}, Case{"deflated", false}}) {
        auto bytes = make_zip({{"game.js", data, c.store}});
        const auto at = headers_of(bytes, "game.js");
        const std::size_t data_start = at.local + local_name_offset + 7;  // "game.js", no extra field
        // XOR with a non-zero value changes each of the ten bytes for certain. The headers stay
        // whole, so the archive still opens and the damage shows only when the entry is read.
        for (std::size_t i = 100; i < 110; ++i) bytes[data_start + i] ^= 0x5a;

        auto archive = open_ok(std::move(bytes));
        ASSERT_TRUE(archive) << c.what;
        const std::string path = dir / "game.js";
        const ZipResult result = archive->write_entry(0, path, files);
        EXPECT_EQ(result.status, ZipStatus::invalid_data) << c.what;
        EXPECT_FALSE(result.message.empty()) << c.what;
        // Stored data has no structure to break, so the checksum is what reveals the change. A
        // deflate stream may already fail in the decoder, so its message is left open.
        if (c.store) {
            EXPECT_NE(result.message.find("CRC"), std::string::npos) << result.message;
        }
        EXPECT_FALSE(files.exists(path)) << c.what << ": a half-written file must not stay behind";
    }
}

TEST_F(ZipArchiveTest, DataTheReaderCannotTrustIsInvalidDataWithTheReadersMessage) {
    const std::string data = pattern(100000);
    struct Case {
        const char* what;
        void (*damage)(std::vector<std::uint8_t>& bytes, HeaderOffsets at);
        const char* message;
    };
    const Case cases[] = {
        {"a deflate stream cut short",
         [](std::vector<std::uint8_t>& bytes, HeaderOffsets at) {
             // Reading the low two bytes is enough: 26 letters take at most about five bits each,
             // so 100000 of them deflate to some 62500 bytes at the most, below 65536. Half of the
             // length goes into both headers, and the reader runs out of input in the middle of
             // the stream.
             const std::uint32_t half = (bytes[at.central + 20] | bytes[at.central + 21] << 8) / 2;
             put_u32(bytes, at.local + 18, half);
             put_u32(bytes, at.central + 20, half);
         },
         "Compressed data invalid"},
        {"an encrypted entry (left to libzip)",
         [](std::vector<std::uint8_t>& bytes, HeaderOffsets at) {
             // Bit 0 of the flags marks an encrypted entry. The data itself stays as it was; the
             // flag alone makes the reader ask for a password.
             bytes[at.local + 6] |= 1;
             bytes[at.central + 8] |= 1;
         },
         "No password provided"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = make_zip({{"a.bin", data}, {"b.txt", "fine"}});
        c.damage(bytes, headers_of(bytes, "a.bin"));
        auto archive = open_ok(std::move(bytes));
        ASSERT_TRUE(archive);
        const ZipResult result = archive->write_entry(0, dir / "a.bin", files);
        EXPECT_EQ(result.status, ZipStatus::invalid_data);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(files.exists(dir / "a.bin"));
        EXPECT_TRUE(archive->write_entry(1, dir / "b.txt", files).ok()) << "the other entries still read";
    }
}

TEST_F(ZipArchiveTest, DataLongerThanDeclaredIsInvalidData) {
    const std::string data = pattern(300 * 1024);  // longer than one chunk past the declared size
    struct Case {
        const char* what;
        bool store;
        bool patch_local;
    };
    const Case cases[] = {
        {"deflated, both headers", false, true},
        {"stored, both headers", true, true},
        {"deflated, central directory only", false, false},
    };
    for (const auto& c : cases) {
        auto bytes = make_zip({{"a.bin", data, c.store}});
        const auto at = headers_of(bytes, "a.bin");
        // In the third case the local header keeps the true 307200 while the directory says 10.
        // The archive still opens and lists 10, so the listed size comes from the directory.
        if (c.patch_local) put_u32(bytes, at.local + local_size_offset, 10);
        put_u32(bytes, at.central + central_size_offset, 10);

        auto archive = open_ok(std::move(bytes));
        ASSERT_TRUE(archive) << c.what;
        EXPECT_EQ(archive->entries()[0].size, 10u) << c.what;
        const ZipResult result = archive->write_entry(0, dir / "a.bin", files);
        EXPECT_EQ(result.status, ZipStatus::invalid_data) << c.what;
        EXPECT_NE(result.message.find("longer"), std::string::npos) << c.what << ": " << result.message;
        EXPECT_FALSE(files.exists(dir / "a.bin")) << c.what;
    }
}

TEST_F(ZipArchiveTest, DataShorterThanDeclaredIsInvalidData) {
    auto bytes = make_zip({{"a.bin", pattern(2000)}});
    const auto at = headers_of(bytes, "a.bin");
    // Both headers promise 5000 bytes while the stream ends properly after 2000 with a matching
    // CRC, so only the length gives the entry away.
    put_u32(bytes, at.local + local_size_offset, 5000);
    put_u32(bytes, at.central + central_size_offset, 5000);
    auto archive = open_ok(std::move(bytes));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->write_entry(0, dir / "a.bin", files).status, ZipStatus::invalid_data);
}

// Rewrites a one-entry archive the way zip writes to a pipe: the local header says "sizes follow the data"
// and carries the length but no CRC and no compressed size; a data descriptor follows the data.
std::vector<std::uint8_t> as_streamed(std::vector<std::uint8_t> bytes, const std::string& name) {
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    const auto at = headers_of(bytes, name);
    const std::uint32_t crc = u32(at.local + 14);
    const std::uint32_t compressed = u32(at.local + 18);
    const std::uint32_t size = u32(at.local + local_size_offset);
    const std::size_t data_end = at.local + local_name_offset + name.size() + compressed;

    // A descriptor is 16 bytes: the signature, then the CRC at 4, the compressed size at 8 and the
    // full size at 12. The values are read from the local header above, before its fields are
    // cleared.
    std::vector<std::uint8_t> descriptor = {'P', 'K', 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put_u32(descriptor, 4, crc);
    put_u32(descriptor, 8, compressed);
    put_u32(descriptor, 12, size);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(data_end), descriptor.begin(), descriptor.end());

    // Bit 3 of the flags says that a descriptor follows. The local header lies before the inserted
    // bytes, so its offset still holds.
    bytes[at.local + 6] |= 8;
    put_u32(bytes, at.local + 14, 0);
    put_u32(bytes, at.local + 18, 0);
    // The directory moved 16 bytes up with the insertion, so the offset found earlier needs the
    // same shift. Its own CRC and sizes stay as they were, which lets a reader learn the lengths
    // from there.
    bytes[at.central + descriptor.size() + 8] |= 8;
    // With no archive comment the end record is the last 22 bytes. The number at 16 in it is where
    // the directory starts, and that has grown by 16 too. One entry means there are no further
    // local offsets to correct.
    const std::size_t end_record = bytes.size() - 22;
    put_u32(bytes, end_record + 16, u32(end_record + 16) + static_cast<std::uint32_t>(descriptor.size()));
    return bytes;
}

TEST_F(ZipArchiveTest, AnArchiveStreamedWithDataDescriptorsOpensAndUnpacks) {
    const std::string data = pattern(50000);
    auto archive = open_ok(as_streamed(make_zip({{"streamed.js", data}}), "streamed.js"));
    ASSERT_TRUE(archive);
    const ZipResult result = archive->write_entry(0, dir / "streamed.js", files);
    EXPECT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(read_file(dir / "streamed.js"), data);
}

TEST_F(ZipArchiveTest, SymbolicLinkEntriesAreFlagged) {
    auto archive = open_ok(make_zip({{"link", "/etc/passwd", false, true}, {"plain", "x"}}));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->entries()[0].is_symlink);
    EXPECT_FALSE(archive->entries()[1].is_symlink);
}

TEST_F(ZipArchiveTest, FileLayerFailuresAreWriteFailed) {
    auto archive = open_ok(make_zip({{"big.bin", pattern(600 * 1024)}}));
    ASSERT_TRUE(archive);

    test::LimitedFiles full(100 * 1024);
    ZipResult result = archive->write_entry(0, dir / "big.bin", full);
    EXPECT_EQ(result.status, ZipStatus::write_failed);
    EXPECT_FALSE(result.message.empty());
    // The check allows a shorter file to remain; what it rules out is one of the full 614400
    // bytes.
    EXPECT_NE(files.length(dir / "big.bin"), 600 * 1024) << "never a whole-looking file after a failed write";

    test::LimitedFiles refusing;
    refusing.refuse_open_write(test::path_contains("big.bin"));
    result = archive->write_entry(0, dir / "big.bin", refusing);
    EXPECT_EQ(result.status, ZipStatus::write_failed);
    EXPECT_NE(result.message.find("big.bin"), std::string::npos) << result.message;

    // Missing folders are not created by write_entry, so the caller has to make them first.
    EXPECT_EQ(archive->write_entry(0, dir / "no/such/folder/big.bin", files).status, ZipStatus::write_failed);
}

TEST_F(ZipArchiveTest, AnUnreadableEntryLeavesAnExistingFileAlone) {
    auto bytes = make_zip({{"a.bin", "payload"}});
    // An unknown compression method: libzip cannot open the entry at all.
    const auto at = headers_of(bytes, "a.bin");
    bytes[at.local + 8] = 42;
    bytes[at.central + 10] = 42;
    auto archive = open_ok(std::move(bytes));
    ASSERT_TRUE(archive);
    // Here the old file has to survive, unlike with damaged data, where the target goes away. That
    // holds only if the entry is opened before the target is opened for writing.
    test::write_file(dir / "a.bin", "installed");
    EXPECT_EQ(archive->write_entry(0, dir / "a.bin", files).status, ZipStatus::invalid_data);
    EXPECT_EQ(read_file(dir / "a.bin"), "installed");
}

TEST_F(ZipArchiveTest, AnIndexPastTheEndIsRefused) {
    auto archive = open_ok(make_zip({{"a", "x"}}));
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->write_entry(1, dir / "a", files).ok());
    EXPECT_FALSE(files.exists(dir / "a"));
}

// What a broken or hostile packer makes of a good archive: the second entry's directory record pointing at
// the first entry's data, or carrying the first entry's name.
std::vector<std::uint8_t> with_shared_data(std::vector<std::uint8_t> bytes) {
    const HeaderOffsets a = headers_of(bytes, "a.txt"), b = headers_of(bytes, "b.txt");
    // At 42 a directory record keeps the offset of its local header. Nothing else changes, so
    // b.txt still has its own name, sizes and CRC in the directory.
    put_u32(bytes, b.central + 42, static_cast<std::uint32_t>(a.local));
    return bytes;
}
std::vector<std::uint8_t> with_one_name_twice(std::vector<std::uint8_t> bytes) {
    // The new name is as long as the old one, so no offset moves. Both copies are hit, and the
    // next search starts one byte further on.
    for (std::size_t at = find_bytes(bytes, "b.txt"); at != std::string::npos; at = find_bytes(bytes, "b.txt", at + 1))
        bytes[at] = 'a';
    return bytes;
}

TEST_F(ZipArchiveTest, AnArchiveFileOpensLikeItsBytes) {
    const std::vector<ZipEntryData> entries{{"Build/", ""}, {"Build/a.bin", pattern(3 << 20)}, {"b.txt", "bee"}};
    const std::string path = dir / "package.zip";
    const auto bytes = make_zip(entries);
    ASSERT_TRUE(files.write_atomic(path, bytes));
    auto opened = ZipArchive::open_file(path);
    ASSERT_TRUE(opened) << opened.error();
    auto& archive = *opened;
    ASSERT_EQ(archive->entries().size(), 3u);
    EXPECT_EQ(archive->entries()[1].size, 3u << 20);
    // The path comes from the caller and not from the entry, so Build/a.bin can land directly in
    // dir without the folder entry being unpacked.
    ASSERT_TRUE(archive->write_entry(1, dir / "a.bin", files).ok());
    ASSERT_TRUE(archive->write_entry(2, dir / "b.txt", files).ok());
    EXPECT_EQ(read_file(dir / "a.bin"), pattern(3 << 20));
    EXPECT_EQ(read_file(dir / "b.txt"), "bee");

    auto missing = ZipArchive::open_file(dir / "missing.zip");
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
}

TEST_F(ZipArchiveTest, EntriesSharingDataOrANameAreMalformed) {
    // Both entries are stored and hold the same 4000 bytes, so a record pointing at the wrong data
    // would still pass the size and CRC checks. Comparing the positions is what can refuse it.
    const auto good = make_zip({{"a.txt", pattern(4000), true}, {"b.txt", pattern(4000), true}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"two records pointing at one entry's data", with_shared_data(good), "entries share or overlap their data"},
        {"two entries of one name", with_one_name_twice(good), "two entries named a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto from_memory = ZipArchive::open(c.bytes);
        EXPECT_FALSE(from_memory);
        EXPECT_EQ(from_memory.error(), c.message);
        const std::string path = dir / "bad.zip";
        ASSERT_TRUE(files.write_atomic(path, c.bytes));
        auto from_file = ZipArchive::open_file(path);
        EXPECT_FALSE(from_file);
        EXPECT_EQ(from_file.error(), c.message);
    }
    EXPECT_TRUE(open_ok(good));
}

TEST_F(ZipArchiveTest, WritesPastTheOutputLimitAreInvalidDataAsTheyHappen) {
    auto archive = open_ok(make_zip({{"a.txt", pattern(3000)}, {"b.txt", pattern(3000)}}));
    // The limit covers the entries together: the first 3000 bytes leave 2000, and the second
    // entry, also 3000 long, goes over it part of the way through.
    archive->limit_output(5000);
    EXPECT_TRUE(archive->write_entry(0, dir / "a.txt", files).ok());
    const ZipResult second = archive->write_entry(1, dir / "b.txt", files);
    EXPECT_EQ(second.status, ZipStatus::invalid_data);
    EXPECT_NE(second.message.find("more than its limit"), std::string::npos) << second.message;
    EXPECT_FALSE(files.exists(dir / "b.txt"));
}

TEST_F(ZipArchiveTest, ASharedReaderReadsTheSameEntriesAndDrawsOnTheSameOutputLimit) {
    const std::string path = dir / "package.zip";
    ASSERT_TRUE(files.write_atomic(path, make_zip({{"a.txt", pattern(3000)}, {"b.txt", pattern(3000)}})));
    auto opened = ZipArchive::open_file(path);
    ASSERT_TRUE(opened) << opened.error();
    auto& first = *opened;
    first->limit_output(5000);
    auto again = first->share();
    ASSERT_EQ(&again->entries(), &first->entries()) << "one copy of the directory";
    EXPECT_EQ(again->entries()[1].name, "b.txt");

    // The file replaced on disk is no matter: the readers keep reading the archive that was checked.
    ASSERT_TRUE(files.write_atomic(path, make_zip({{"c.txt", pattern(3000)}, {"d.txt", "d"}})));
    // This takes 3000 of the 5000 bytes, so the write through first below, which would fit on its
    // own, has just 2000 left.
    EXPECT_TRUE(again->write_entry(1, dir / "b.txt", files).ok());
    EXPECT_EQ(read_file(dir / "b.txt"), pattern(3000));
    const ZipResult over = first->write_entry(0, dir / "a.txt", files);
    EXPECT_EQ(over.status, ZipStatus::invalid_data) << "the other reader's bytes count too";
    EXPECT_NE(over.message.find("more than its limit"), std::string::npos) << over.message;

    // Readers of an archive in memory share its bytes the same way.
    auto in_memory = open_ok(make_zip({{"a.txt", "a"}}));
    auto shared = in_memory->share();
    // The reader that opened the archive goes first, so the shared one must keep the bytes alive
    // by itself.
    in_memory.reset();
    EXPECT_TRUE(shared->write_entry(0, dir / "m.txt", files).ok());
    EXPECT_EQ(read_file(dir / "m.txt"), "a");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The directory keeps every name in one buffer and one record an entry: a wrong offset or length shows as
// a name that runs into its neighbour, a wrong record as another entry's bytes. More entries than the
// classic end record can count, so the count comes from the zip64 one.
TEST_F(ZipArchiveTest, EveryOneOfManyEntriesKeepsItsNameSizeAndDataInOrder) {
    constexpr std::size_t count = 70000;
    std::vector<ZipEntryData> entries;
    entries.reserve(count);
    auto name_of = [](std::size_t i) {
        // The number at the end keeps the names distinct, which matters because an archive with
        // two equal names is refused. For i = 3 the result is d3/nnn/f3.js, and for i = 4 it is
        // d4/f4.bin.
        std::string name = "d" + std::to_string(i % 97) + "/";
        if (i % 3 == 0) name += std::string(i % 50, 'n') + "/";  // names of many lengths, some long
        return name + "f" + std::to_string(i) + (i % 2 ? ".js" : ".bin");
    };
    auto data_of = [](std::size_t i) { return std::string(i % 13, static_cast<char>('a' + i % 26)); };
    for (std::size_t i = 0; i < count; ++i) entries.push_back({name_of(i), data_of(i), i % 2 == 0});
    auto archive = open_ok(make_zip(entries));
    ASSERT_TRUE(archive);
    const ZipDirectory& directory = archive->entries();
    ASSERT_EQ(directory.size(), count);
    std::size_t i = 0;
    for (const ZipEntry e : directory) {
        ASSERT_EQ(e.name, name_of(i)) << "entry " << i;
        ASSERT_EQ(e.size, data_of(i).size()) << "entry " << i;
        ++i;
    }
    // The entries taken are 0, 35001 and 69999: an empty one marked as stored, then "fffff" and
    // "hhhhhhh", which are not.
    for (std::size_t k : {std::size_t{0}, count / 2 + 1, count - 1}) {
        const std::string path = dir / ("entry" + std::to_string(k));
        ASSERT_TRUE(archive->write_entry(k, path, files).ok()) << k;
        EXPECT_EQ(read_file(path), data_of(k)) << k;
    }
}

// A name not marked as UTF-8 whose bytes are no UTF-8 is in the format's old code page; it is kept as UTF-8,
// as it was read before. A marked one, and a plain UTF-8 one, stay as they are.
TEST_F(ZipArchiveTest, NamesInTheOldCodePageAreReadAsUtf8) {
    // X and Y are plain letters holding the places at 3 and 5 in the name. The bytes are put in
    // after the archive is built and after headers_of has searched for the ASCII name. As each
    // replaces one byte, no length or offset changes.
    auto bytes = make_zip({{"cafXxY.txt", "old"}, {"caf\xc3\xa9.txt", "utf8"}});
    const auto at = headers_of(bytes, "cafXxY.txt");
    for (std::size_t header : {at.local + local_name_offset, at.central + central_name_offset}) {
        // 0x82 can only continue a UTF-8 character, and none has begun after "caf", so the name is
        // not valid UTF-8.
        bytes[header + 3] = 0x82;  // é
        bytes[header + 5] = 0xe9;  // Θ
    }
    auto archive = open_ok(std::move(bytes));
    ASSERT_TRUE(archive);
    // The name grows from 10 bytes to 12, since both converted characters take two bytes in UTF-8.
    EXPECT_EQ(archive->entries()[0].name, "caf\xc3\xa9x\xce\x98.txt");
    EXPECT_EQ(archive->entries()[1].name, "caf\xc3\xa9.txt");
}

}  // namespace
}  // namespace qm
