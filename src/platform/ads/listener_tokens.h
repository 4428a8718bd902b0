// The listeners a network was handed, each held with a token of its own. A call scheduled for later keeps the
// token the listener had then; forgetting a listener ends its token for good, so the call is dropped, and a
// new listener made later at the same address gets a fresh token and is called as any other. Main thread.
#pragma once

#include <map>
#include <memory>
#include <type_traits>

namespace qm {

class ListenerTokens {
public:
    template <class L>
    class Held {
    public:
        Held() = default;
        // The listener while it has not been forgotten since it was held; null after.
        L* get() const { return alive_ && *alive_ ? listener_ : nullptr; }

    private:
        friend class ListenerTokens;
        Held(L* listener, std::shared_ptr<const bool> alive) : listener_(listener), alive_(std::move(alive)) {}
        L* listener_ = nullptr;
        std::shared_ptr<const bool> alive_;
    };

    // `listener` with its current token (a new one after it was forgotten); null holds nothing. Kept by the
    // listening object as a whole, whichever of its interfaces it came through.
    template <class L>
    Held<L> hold(L* listener) {
        static_assert(std::is_polymorphic_v<L>);
        if (!listener) return {};
        std::shared_ptr<bool>& alive = live_[dynamic_cast<const void*>(listener)];
        if (!alive) alive = std::make_shared<bool>(true);
        return Held<L>(listener, alive);
    }

    // `listener`: the listening object as a whole (`dynamic_cast<const void*>`).
    void forget(const void* listener) {
        auto it = live_.find(listener);
        if (it == live_.end()) return;
        *it->second = false;
        live_.erase(it);
    }

    std::size_t held() const { return live_.size(); }

private:
    std::map<const void*, std::shared_ptr<bool>> live_;
};

}  // namespace qm
