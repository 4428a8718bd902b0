// The content server's choice of a content coding from Accept-Encoding, and which compressed copies beside a
// file it may send.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "content_coding.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
constexpr auto identity = ContentCoding::identity, gzip = ContentCoding::gzip, br = ContentCoding::br;

TEST(ContentCoding, EachAcceptEncodingIsAnsweredInTheCodingItAllows) {
    const CodingsKept both{.gzip = true, .br = true}, gzip_only{.gzip = true}, none{};
    struct Case {
        const char* header;  // nullptr: no Accept-Encoding at all
        CodingsKept kept;
        ContentCoding expected;
    } cases[] = {
        {nullptr, both, identity},  // a client that names no coding is sent none
        {"", both, identity},
        {"gzip", both, gzip},
        {"br", both, br},
        {"gzip, deflate, br", both, br},  // what browsers send: the smaller one
        {"gzip, deflate", both, gzip},
        {"br", gzip_only, identity},
        {"gzip, br", gzip_only, gzip},
        {"gzip, br", none, identity},
        {"GZIP", both, gzip},
        {"Br", both, br},
        {"x-gzip", both, gzip},
        {"deflate", both, identity},
        {"gzipx, brotli, xbr", both, identity},  // whole tokens only, never a part of one
        {"br;q=0, gzip", both, gzip},
        {"br;q=0", both, identity},
        {"gzip;q=0", gzip_only, identity},
        {"gzip;Q=0", gzip_only, identity},
        {"gzip;q=0.000", gzip_only, identity},
        {"gzip;q=0., br;q=0.001", both, br},
        {"gzip;q=0.5, br;q=0.8", both, br},
        {"gzip;q=0.9, br;q=0.8", both, gzip},
        {"gzip;q=0.8, br;q=0.8", both, br},
        {"gzip; q=1.0", gzip_only, gzip},
        {"gzip;q=1.", gzip_only, gzip},
        {"  br  ;  q=0.5 ,gzip;q=0.4", both, br},
        {"br;q=2", both, identity},        // no qvalue: the element is dropped
        {"br;q=1.5, gzip", both, gzip},
        {"br;q=0.0001, gzip", both, gzip},
        {"br;q=, gzip", both, gzip},
        {"br;q=abc", both, identity},
        {"br;q=-1", both, identity},
        {"br;level=9", both, br},          // another parameter changes nothing
        {"br;q=0;level=9, gzip", both, gzip},
        {",, ,gzip,", both, gzip},
        {"g zip", both, identity},
        {"*", both, br},
        {"*;q=0", both, identity},        // nothing acceptable: the plain form all the same
        {"*, br;q=0", both, gzip},
        {"br;q=0, *", both, gzip},        // a named coding's weight wins over the wildcard's
        {"*;q=0, gzip", both, gzip},
        {"identity;q=1, gzip;q=0.5", gzip_only, identity},  // the plain form weighted above it
        {"identity;q=0.5, gzip;q=0.5", gzip_only, gzip},
        {"identity;q=0, gzip;q=0.1", gzip_only, gzip},
        {"identity", gzip_only, identity},
        {"*;q=0.9, gzip;q=0.5", gzip_only, identity},  // the wildcard weighs the plain form too
        {"gzip;q=0.5", gzip_only, gzip},  // an identity not named does not outweigh it
        {"gzip;q=0, gzip", gzip_only, identity},  // the first naming counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header ? c.header : "(no header)");
        EXPECT_STREQ(coding_name(choose_coding(c.header != nullptr, c.header ? c.header : "", c.kept)),
                     coding_name(c.expected));
    }
}

void set_mtime(const fs::path& p, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(ContentCoding, OnlyACopyAsNewAsItsFileAndInsideTheFolderIsSent) {
    TempDir outside;
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    write_file((root / "page.js").string(), "plain");
    write_file((root / "page.js.gz").string(), "gz");
    write_file((root / "page.js.br").string(), "br");
    set_mtime(root / "page.js", 1000);
    set_mtime(root / "page.js.gz", 1000);  // written in the same second: current
    set_mtime(root / "page.js.br", 999);   // left by an earlier build
    EXPECT_EQ(kept_copy(root, root / "page.js", gzip), root / "page.js.gz");
    EXPECT_EQ(kept_copy(root, root / "page.js", br), fs::path());
    EXPECT_EQ(kept_copy(root, root / "page.js", identity), fs::path());

    write_file(outside / "secret.gz", "not the folder's");
    write_file((root / "link.js").string(), "plain");
    fs::create_symlink(outside / "secret.gz", root / "link.js.gz");
    EXPECT_EQ(kept_copy(root, root / "link.js", gzip), fs::path()) << "a link out of the folder";
    fs::create_symlink(root / "page.js.gz", root / "inner.js.gz");
    write_file((root / "inner.js").string(), "plain");
    set_mtime(root / "inner.js", 900);
    EXPECT_EQ(kept_copy(root, root / "inner.js", gzip), root / "page.js.gz") << "a link within it";

    write_file((root / "dir.js").string(), "plain");
    fs::create_directories(root / "dir.js.br");
    EXPECT_EQ(kept_copy(root, root / "dir.js", br), fs::path()) << "a folder is no copy";
    EXPECT_EQ(kept_copy(root, root / "missing.js", gzip), fs::path());
}

}  // namespace
}  // namespace qm::test
