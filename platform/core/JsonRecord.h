#pragma once
// The engine's JSON record serializer: any visitable value (a type with Fields(), a vector,
// a number...) to compact JSON and back. Members are written in the order Fields() visits
// them, without white space; floats in their shortest round-trip form ("37.0", "0.1").

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/Fields.h"
#include "platform/core/Result.h"

namespace Platform {

namespace detail {
std::string WriteJson(const std::function<void(FieldVisitor&)>& visit);
Result<bool> ReadJson(std::string_view text, std::string_view origin,
                      const std::function<void(FieldVisitor&)>& visit);
}  // namespace detail

/// Compact JSON of `value`. Object references (Ref<T>) are written as null.
template <class T>
std::string ToJson(T& value) {
    return detail::WriteJson([&value](FieldVisitor& v) { VisitField(v, value); });
}

/// Reads JSON into an existing value: members missing from the text keep their values.
/// On error the value may be partly updated; the message says where the text is wrong.
template <class T>
Result<bool> FromJsonOverwrite(std::string_view text, T& value, std::string_view origin = "JSON") {
    return detail::ReadJson(text, origin, [&value](FieldVisitor& v) { VisitField(v, value); });
}

/// A fresh value read from JSON (default-constructed, then overwritten).
template <class T>
Result<T> FromJson(std::string_view text, std::string_view origin = "JSON") {
    T value{};
    auto ok = FromJsonOverwrite(text, value, origin);
    if (!ok) return Error{ok.ErrorMessage()};
    return value;
}

/// JSON text of a string, quotes included.
std::string JsonQuote(std::string_view text);

}  // namespace Platform
