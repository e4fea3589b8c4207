#pragma once
// Errors as values: a Result holds a value or a message that says what went wrong.

#include <optional>
#include <string>
#include <utility>

namespace Platform {

struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : _value(std::move(value)) {}
    Result(Error error) : _error(std::move(error.message)) {}

    bool Ok() const { return _value.has_value(); }
    explicit operator bool() const { return Ok(); }
    T& Value() & { return *_value; }
    const T& Value() const& { return *_value; }
    T&& Value() && { return std::move(*_value); }
    T ValueOr(T fallback) const { return _value ? *_value : std::move(fallback); }
    T* operator->() { return &*_value; }
    const T* operator->() const { return &*_value; }
    T& operator*() { return *_value; }
    const T& operator*() const { return *_value; }
    /// Empty when Ok().
    const std::string& ErrorMessage() const { return _error; }

private:
    std::optional<T> _value;
    std::string _error;
};

}  // namespace Platform
