#pragma once
// Multicast events. Raising is synchronous; a handler may subscribe or unsubscribe any
// handler (itself included) while the event is being raised. A handler removed during a
// raise is not called after its removal; one added during a raise is first called by the
// next raise. An event lives where it was made (a facade's static state, a component's
// field) for as long as anything is subscribed to it: it is never copied or moved.

#include <cassert>
#include <cstdint>
#include <functional>
#include <vector>

namespace Platform {

using SubscriptionId = uint64_t;

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    /// Not copied, not moved: handlers and Subscriptions belong to this event at this address,
    /// which must outlive every Subscription made on it.
    Event(const Event&) = delete;
    Event(Event&&) = delete;
    Event& operator=(const Event&) = delete;
    /// Assigning a fresh event is a reset (`State() = State{}` for a facade's state): every
    /// handler goes, the event stays where it is, and ids given out before are never reused.
    Event& operator=([[maybe_unused]] Event&& fresh) noexcept {
        assert(!fresh.HasListeners() && "only a fresh event is assigned (a reset)");
        Clear();
        return *this;
    }

    /// Adds a handler; returns its id (never 0).
    SubscriptionId Subscribe(Handler handler) {
        const SubscriptionId id = ++_lastId;
        _handlers.push_back({id, std::move(handler)});
        return id;
    }

    /// Removes a handler by id; unknown ids (and 0) are ignored. Returns whether one was removed.
    bool Unsubscribe(SubscriptionId id) {
        for (auto& entry : _handlers) {
            if (entry.id == id && entry.handler) {
                entry.handler = nullptr;
                _hasHoles = true;
                if (_raiseDepth == 0) Compact();
                return true;
            }
        }
        return false;
    }

    /// Whether at least one handler is subscribed ("if anyone listens").
    bool HasListeners() const {
        for (const auto& entry : _handlers)
            if (entry.handler) return true;
        return false;
    }

    size_t ListenerCount() const {
        size_t n = 0;
        for (const auto& entry : _handlers)
            if (entry.handler) ++n;
        return n;
    }

    /// Calls every handler subscribed before the raise, in subscription order.
    void Raise(Args... args) {
        const size_t count = _handlers.size();
        ++_raiseDepth;
        for (size_t i = 0; i < count; ++i) {
            if (!_handlers[i].handler) continue;
            Handler local = _handlers[i].handler;  // survives the handler unsubscribing itself
            local(args...);
        }
        if (--_raiseDepth == 0 && _hasHoles) Compact();
    }

    /// Removes every handler (process-wide state reset between tests and relaunches).
    void Clear() {
        for (auto& entry : _handlers) entry.handler = nullptr;
        _hasHoles = true;
        if (_raiseDepth == 0) Compact();
    }

private:
    struct Entry {
        SubscriptionId id;
        Handler handler;
    };
    void Compact() {
        std::erase_if(_handlers, [](const Entry& e) { return !e.handler; });
        _hasHoles = false;
    }

    std::vector<Entry> _handlers;
    SubscriptionId _lastId = 0;
    int _raiseDepth = 0;
    bool _hasHoles = false;
};

/// Unsubscribes on destruction; move-only. Keep one in a component to tie a handler to it;
/// the event must outlive it.
class Subscription {
public:
    Subscription() = default;
    template <class... Args>
    Subscription(Event<Args...>& event, typename Event<Args...>::Handler handler)
        : _unsubscribe([&event, id = event.Subscribe(std::move(handler))] { event.Unsubscribe(id); }) {}
    Subscription(Subscription&& other) noexcept : _unsubscribe(std::move(other._unsubscribe)) {
        other._unsubscribe = nullptr;
    }
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            _unsubscribe = std::move(other._unsubscribe);
            other._unsubscribe = nullptr;
        }
        return *this;
    }
    ~Subscription() { Reset(); }
    void Reset() {
        if (_unsubscribe) _unsubscribe();
        _unsubscribe = nullptr;
    }
    bool Active() const { return static_cast<bool>(_unsubscribe); }

private:
    std::function<void()> _unsubscribe;
};

}  // namespace Platform
