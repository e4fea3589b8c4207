#pragma once
// Routines: C++20 coroutines that co_yield wait instructions and are advanced by the
// engine's frame loop, on the main thread.
//
//     Routine Blink(Ref<GameObject> target) {
//         for (int i = 0; i < 3; ++i) {
//             target->SetActive(!target->ActiveSelf());
//             co_yield WaitForSeconds{0.5f};
//         }
//     }
//     component->StartRoutine(Blink(obj));
//
// A Routine is a move-only owner of its coroutine frame; it starts suspended and runs
// only when started on a component (or stepped by hand with MoveNext). Destroying it
// destroys the frame.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>
#include <variant>

namespace Platform {

/// Identifies a started routine; stale handles read as not running.
struct RoutineHandle {
    uint32_t index = 0;
    uint32_t generation = 0;
    explicit operator bool() const { return index != 0; }
    friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

// Wait instructions. `co_yield nullptr` (or NextFrame{}) waits one frame.
struct NextFrame {};
/// Game time (scaled by the time scale); at least one frame.
struct WaitForSeconds {
    float seconds = 0.0f;
};
/// Unscaled real time; at least one frame.
struct WaitForSecondsRealtime {
    float seconds = 0.0f;
};
/// Tested once per frame, from the next frame on.
struct WaitUntil {
    std::function<bool()> condition;
};
struct WaitWhile {
    std::function<bool()> condition;
};
/// Resumes right after the next fixed (physics) step.
struct WaitForFixedUpdate {};
/// Resumes at the end of the current frame, after rendering.
struct WaitForEndOfFrame {};

/// Something finishing outside the routine system (a web request, a load).
class WaitSource {
public:
    virtual ~WaitSource() = default;
    /// Polled once per frame from the frame after the yield.
    virtual bool IsDone() const = 0;
};
struct WaitForSource {
    std::shared_ptr<const WaitSource> source;
};

class Routine;

/// What a routine yields. A Routine yielded by value runs nested: the yielding routine
/// resumes once it has ended. A RoutineHandle waits for an already started routine.
using WaitInstruction =
    std::variant<NextFrame, WaitForSeconds, WaitForSecondsRealtime, WaitUntil, WaitWhile, WaitForFixedUpdate,
                 WaitForEndOfFrame, WaitForSource, RoutineHandle, std::unique_ptr<Routine>>;

class Routine {
public:
    struct promise_type;
    using CoroutineHandle = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& other) noexcept;
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    /// Advances to the next wait or to the end; false when the routine has ended.
    /// Rethrows what the routine threw.
    bool MoveNext();
    /// The instruction of the last yield, moved out (valid once after each MoveNext()).
    WaitInstruction TakeCurrent();
    /// The instruction of the last yield, left in place (cheap; for simple waits).
    const WaitInstruction& PeekCurrent() const;
    bool Done() const;
    explicit operator bool() const { return static_cast<bool>(_handle); }

    /// Same text for every routine made by one routine function: "Class::Function".
    std::string KindKey() const;

private:
    explicit Routine(CoroutineHandle handle) : _handle(handle) {}
    CoroutineHandle _handle;
};

namespace detail {
/// "Class::Function" from a compiler function signature, or from file stem and function.
std::string RoutineKindKey(const char* function, const char* file);
}  // namespace detail

struct Routine::promise_type {
    /// Where the routine function is; explicit so no coroutine argument converts to it.
    struct Origin {
#if defined(__has_builtin) && __has_builtin(__builtin_source_location)
        explicit Origin(std::source_location where = std::source_location::current())
            : function(where.function_name()), file(where.file_name()) {}
#else
        explicit Origin(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE())
            : function(function), file(file) {}
#endif
        const char* function;
        const char* file;
    };
    promise_type(Origin origin = Origin()) : function(origin.function), file(origin.file) {}

    const char* function;
    const char* file;
    WaitInstruction current;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(CoroutineHandle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    // Waits without owned state are taken by value.
    std::suspend_always yield_value(std::nullptr_t) { return Set(NextFrame{}); }
    std::suspend_always yield_value(NextFrame w) { return Set(w); }
    std::suspend_always yield_value(WaitForSeconds w) { return Set(w); }
    std::suspend_always yield_value(WaitForSecondsRealtime w) { return Set(w); }
    std::suspend_always yield_value(WaitForFixedUpdate w) { return Set(w); }
    std::suspend_always yield_value(WaitForEndOfFrame w) { return Set(w); }
    std::suspend_always yield_value(RoutineHandle w) { return Set(w); }
    std::suspend_always yield_value(Routine nested) {
        current = std::make_unique<Routine>(std::move(nested));
        return {};
    }
    // Waits that own state (a condition, a wait source, a prepared instruction) are yielded
    // from a named local, which is moved from:
    //     WaitUntil ready{[this] { return _loaded; }};
    //     co_yield ready;
    // g++ 12 destroys temporaries made inside a co_yield expression twice (a lambda's
    // captures included), so such temporaries are refused at compile time.
    std::suspend_always yield_value(WaitUntil& w) { return Set(std::move(w)); }
    std::suspend_always yield_value(WaitWhile& w) { return Set(std::move(w)); }
    std::suspend_always yield_value(WaitForSource& w) { return Set(std::move(w)); }
    std::suspend_always yield_value(WaitInstruction& w) { return Set(std::move(w)); }
    template <class W>
    requires(!std::is_lvalue_reference_v<W> &&
             (std::is_same_v<std::decay_t<W>, WaitUntil> || std::is_same_v<std::decay_t<W>, WaitWhile> ||
              std::is_same_v<std::decay_t<W>, WaitForSource> ||
              std::is_same_v<std::decay_t<W>, WaitInstruction>)) std::suspend_always yield_value(W&&) {
        static_assert(!sizeof(W), "build this wait in a named local and co_yield the local (see Routine.h)");
        return {};
    }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

private:
    template <class W>
    std::suspend_always Set(W&& w) {
        current = std::forward<W>(w);
        return {};
    }
};

}  // namespace Platform
