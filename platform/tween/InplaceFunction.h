#pragma once
// A move-only callable with in-place storage. Callables up to `Capacity` bytes (a lambda that
// captures a few pointers or handles, or a std::function) live inside the object and never
// touch the heap; larger ones are moved to one heap block. Tweens keep their callbacks in
// these so that pooled tweens allocate nothing. Callables that need more than pointer alignment
// go to the heap as well.

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace Platform {

/// Whether `f` is a null function pointer or an empty std::function (other callables never are).
template <class F>
bool IsEmptyCallable(const F& f) {
    using Fn = std::decay_t<F>;
    if constexpr (std::is_pointer_v<Fn> || std::is_member_pointer_v<Fn>)
        return f == nullptr;
    else if constexpr (
        requires { f.target_type(); } && requires { static_cast<bool>(f); })
        return !static_cast<bool>(f);
    else
        return false;
}

template <class Signature, size_t Capacity = 48>
class InplaceFunction;

template <class R, class... Args, size_t Capacity>
class InplaceFunction<R(Args...), Capacity> {
public:
    InplaceFunction() noexcept = default;
    InplaceFunction(std::nullptr_t) noexcept {}

    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, InplaceFunction> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>) InplaceFunction(F&& f) {
        using Fn = std::decay_t<F>;
        if (IsEmptyCallable(f)) return;
        if constexpr (FitsInline<Fn>) {
            ::new (static_cast<void*>(_buffer)) Fn(std::forward<F>(f));
            _ops = &kInlineOps<Fn>;
        } else {
            Fn* heap = new Fn(std::forward<F>(f));
            ::new (static_cast<void*>(_buffer)) Fn*(heap);
            _ops = &kHeapOps<Fn>;
        }
    }

    InplaceFunction(InplaceFunction&& other) noexcept { TakeFrom(other); }
    InplaceFunction& operator=(InplaceFunction&& other) noexcept {
        if (this != &other) {
            Reset();
            TakeFrom(other);
        }
        return *this;
    }
    InplaceFunction(const InplaceFunction&) = delete;
    InplaceFunction& operator=(const InplaceFunction&) = delete;
    ~InplaceFunction() { Reset(); }

    /// Destroys the held callable (and what it captured).
    void Reset() noexcept {
        if (_ops) {
            _ops->destroy(_buffer);
            _ops = nullptr;
        }
    }
    explicit operator bool() const noexcept { return _ops != nullptr; }
    /// Whether the held callable lives inside this object (no heap block).
    bool IsInline() const noexcept { return _ops && _ops->isInline; }

    /// Calls the held callable; must not be empty.
    R operator()(Args... args) const {
        return _ops->invoke(const_cast<unsigned char*>(_buffer), std::forward<Args>(args)...);
    }

private:
    struct Ops {
        R (*invoke)(void*, Args...);  // by value: pointers and references travel in registers
        void (*move)(void* to, void* from) noexcept;
        void (*destroy)(void*) noexcept;
        bool isInline;
    };

    template <class Fn>
    static constexpr bool FitsInline =
        sizeof(Fn) <= Capacity && alignof(Fn) <= alignof(void*) && std::is_nothrow_move_constructible_v<Fn>;

    template <class Fn>
    static constexpr Ops kInlineOps{[](void* p, Args... args) -> R {
                                        return std::invoke(*static_cast<Fn*>(p), std::forward<Args>(args)...);
                                    },
                                    [](void* to, void* from) noexcept {
                                        ::new (to) Fn(std::move(*static_cast<Fn*>(from)));
                                        static_cast<Fn*>(from)->~Fn();
                                    },
                                    [](void* p) noexcept { static_cast<Fn*>(p)->~Fn(); }, true};

    template <class Fn>
    static constexpr Ops kHeapOps{
        [](void* p, Args... args) -> R {
            return std::invoke(**static_cast<Fn**>(p), std::forward<Args>(args)...);
        },
        [](void* to, void* from) noexcept { ::new (to) Fn*(*static_cast<Fn**>(from)); },
        [](void* p) noexcept { delete *static_cast<Fn**>(p); }, false};

    void TakeFrom(InplaceFunction& other) noexcept {
        if (!other._ops) return;
        other._ops->move(_buffer, other._buffer);
        _ops = other._ops;
        other._ops = nullptr;
    }

    alignas(void*) unsigned char _buffer[Capacity];
    const Ops* _ops = nullptr;
};

}  // namespace Platform
