// Weak handles to scene things. A destroyed object or component reads as none from the moment it is
// destroyed, for every holder, although nobody clears the handle; the memory itself goes at the end of the
// frame, so code in the middle of a frame never touches freed memory.
#pragma once

#include <memory>

namespace qm {

struct LifeToken {
    bool alive = true;
};

// Anything a Ref can point at carries a token that dies with it.
class Living {
public:
    Living() : token_(std::make_shared<LifeToken>()) {}
    // A copy is a new thing with a life of its own.
    Living(const Living&) : token_(std::make_shared<LifeToken>()) {}
    Living& operator=(const Living&) { return *this; }
    virtual ~Living() { token_->alive = false; }

    bool alive() const { return token_->alive; }
    const std::shared_ptr<LifeToken>& life_token() const { return token_; }

private:
    friend class World;
    friend class GameObject;
    void mark_dead() { token_->alive = false; }

    std::shared_ptr<LifeToken> token_;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr_(p), token_(p ? p->life_token() : nullptr) {}
    Ref(T& p) : Ref(&p) {}
    template <class U>
    Ref(const Ref<U>& other) : ptr_(other.get()), token_(other.get() ? other.get()->life_token() : nullptr) {}

    T* get() const { return (token_ && token_->alive) ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    // The pointer it was made with, alive or not: only for identity (e.g. remapping a copy).
    T* target_even_if_dead() const { return ptr_; }

private:
    T* ptr_ = nullptr;
    std::shared_ptr<LifeToken> token_;
};

}  // namespace qm
