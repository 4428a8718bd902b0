// A streaming SHA-256 (update as bytes arrive, lowercase hex at the end). Each build links the implementation
// it has: the system's crypto library natively, a plain one of our own in the web build, which has none.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qm {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    // The digest of everything given so far, as 64 lowercase hex digits; the object starts over afterwards.
    std::string final_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lowercase hex SHA-256 of `size` bytes (for callers that hash what they already hold).
std::string sha256_hex(const void* data, std::size_t size);

}  // namespace qm
