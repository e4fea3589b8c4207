#pragma once
// JSON text of values that may hold outside bytes. Forms and stored columns keep what a client
// sent, which need not be UTF-8; the JSON library throws on such a string when it writes it, so
// every reply and stored object is written here, with each broken byte as U+FFFD instead.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace GmDevServer {

/// Compact JSON text of `value`; bytes that are not UTF-8 are written as U+FFFD.
template <class JsonValue>
std::string JsonText(const JsonValue& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// `text` as a JSON string literal, quotes included (the same replacement).
inline std::string JsonString(std::string_view text) { return JsonText(nlohmann::json(text)); }

}  // namespace GmDevServer
