#pragma once
// Composite formatting with numbered holes, as the game's message texts use them:
// Format("Value {0} with Key {1} Loaded", 5, "PlayerLevel").

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace Platform {

namespace detail {
std::string FormatImpl(std::string_view pattern, const std::string* args, size_t count);

template <class T>
std::string ToText(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "True" : "False";
    } else if constexpr (std::is_convertible_v<T, std::string_view>) {
        return std::string(std::string_view(value));
    } else {
        std::ostringstream out;
        out << value;
        return out.str();
    }
}
}  // namespace detail

/// Replaces "{n}" by the n-th argument (bools read "True"/"False"); "{{" and "}}" are braces.
template <class... Args>
std::string Format(std::string_view pattern, const Args&... args) {
    const std::string texts[] = {detail::ToText(args)..., std::string()};
    return detail::FormatImpl(pattern, texts, sizeof...(Args));
}

}  // namespace Platform
