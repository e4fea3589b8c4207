/*
 * Owns a coroutine frame and steps it from wait to wait. MoveNext resumes the frame, whose promise
 * stores the yielded instruction, and the caller then takes or peeks at it to decide when to step
 * again. An empty Routine counts as finished.
 */
#include "platform/core/Routine.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace Platform {

// The source gives up its handle, so exactly one Routine destroys the frame.
Routine::Routine(Routine&& other) noexcept : _handle(other._handle) { other._handle = {}; }

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (_handle) _handle.destroy();
        _handle = other._handle;
        other._handle = {};
    }
    return *this;
}

Routine::~Routine() {
    if (_handle) _handle.destroy();
}

bool Routine::MoveNext() {
    if (!_handle || _handle.done()) return false;
    _handle.resume();
    if (_handle.promise().error) [[unlikely]] {
        // The error is cleared as it is rethrown, so it surfaces once; the frame is then done and
        // later calls return false.
        auto error = std::exchange(_handle.promise().error, nullptr);
        std::rethrow_exception(error);
    }
    return !_handle.done();
}

WaitInstruction Routine::TakeCurrent() {
    if (!_handle) return NextFrame{};
    return std::exchange(_handle.promise().current, WaitInstruction{NextFrame{}});
}

const WaitInstruction& Routine::PeekCurrent() const {
    static const WaitInstruction none{NextFrame{}};
    return _handle ? _handle.promise().current : none;
}

bool Routine::Done() const { return !_handle || _handle.done(); }

std::string Routine::KindKey() const {
    if (!_handle) return {};
    return detail::RoutineKindKey(_handle.promise().function, _handle.promise().file);
}

namespace detail {

std::string RoutineKindKey(const char* function, const char* file) {
    std::string_view f = function ? function : "";
    // A full signature: "Platform::Routine Game::Controller::Run(int)" -> "Game::Controller::Run".
    if (const size_t paren = f.find('('); paren != std::string_view::npos) {
        std::string_view head = f.substr(0, paren);
        // The return type ends at the last space outside template brackets.
        int depth = 0;
        size_t start = 0;
        // Spaces inside template brackets are skipped: "std::map<int, int> A::Run" gives "A::Run",
        // not "int> A::Run".
        for (size_t i = 0; i < head.size(); ++i) {
            if (head[i] == '<') ++depth;
            if (head[i] == '>') --depth;
            if (head[i] == ' ' && depth == 0) start = i + 1;
        }
        return std::string(head.substr(start));
    }
    // Only the bare function name: qualify it with the file's stem.
    std::string_view path = file ? file : "";
    if (const size_t slash = path.find_last_of('/'); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    // Cuts at the first dot, so "src/Door.test.cpp" with function "Run" gives "Door::Run".
    if (const size_t dot = path.find('.'); dot != std::string_view::npos) path = path.substr(0, dot);
    if (path.empty()) return std::string(f);
    return std::string(path) + "::" + std::string(f);
}

}  // namespace detail
}  // namespace Platform
