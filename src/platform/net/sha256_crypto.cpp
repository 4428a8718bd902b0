// The native build's SHA-256: the system crypto library's digest.
#include <openssl/evp.h>

#include "platform/net/sha256.h"

namespace qm {

// The context is initialised on construction, so `update` can be called straight away, and freed
// with the State; copying is deleted because two owners would free the same context.
struct Sha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    State() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~State() { EVP_MD_CTX_free(ctx); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(state_->ctx, data, size); }

std::string Sha256::final_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(state_->ctx, digest, &size);
    // Finalising ends the digest, and the context takes no more data until it is initialised
    // again.
    EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        // High half first: byte 0x3f becomes "3" then "f", so the 32 bytes of a SHA-256 give 64
        // digits.
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::string sha256_hex(const void* data, std::size_t size) {
    Sha256 sha;
    sha.update(data, size);
    return sha.final_hex();
}

}  // namespace qm
