// Compressed answers: which content coding a client's Accept-Encoding lets a file go out in, and the copy
// kept in that coding beside it ("FILE.br", "FILE.gz", written ahead by games/tools/precompress.mjs, as a
// static host's own precompressed files are). Nothing is compressed while serving: an encoded answer is a
// file on disk like a plain one, sent the same way, its ranges counted in the encoded bytes.
#pragma once

#include <filesystem>
#include <string_view>

enum class ContentCoding { identity, gzip, br };

// The codings a file is kept in beside its plain form.
struct CodingsKept {
    bool gzip = false, br = false;
};

// The coding to answer in, given the request's Accept-Encoding (`present` false when it sent none, which is
// answered plainly, as clients that name no coding often decode none). A coding is taken only when the
// header names it (or "*") with a weight above 0; between two, the higher weight wins, brotli on a tie
// (it is the smaller); an identity weighted above both keeps the plain form. A weight that is no qvalue
// ("q=2", "q=0.0001", "q=x") discards its element. Nothing acceptable: the plain form, which every
// client can read.
ContentCoding choose_coding(bool present, std::string_view accept_encoding, CodingsKept kept);

const char* coding_name(ContentCoding coding);  // "gzip", "br"; "" for identity

// The copy of `file` in `coding`, beside it, or empty: only a regular file at least as new as `file` (an
// older one was left by an earlier build) and inside `root` when its links are followed.
std::filesystem::path kept_copy(const std::filesystem::path& root, const std::filesystem::path& file,
                                ContentCoding coding);
