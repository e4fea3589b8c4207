#pragma once
// Internal: reading outside JSON (templates, records, the configuration) into nlohmann-json
// documents. Included only by platform .cpp files.
//
// The library reports a broken text in several ways (a parse error, a number out of range,
// ...) and its DOM parser throws each of them; this reader turns every one into an error
// value naming the origin, the line and column, and the reason. Nesting is bounded, so a
// hostile file can neither overflow the stack here nor in any recursive walk after it.

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/Result.h"

namespace Platform::detail {

/// Deepest nesting of arrays and objects accepted in outside JSON.
inline constexpr int kMaxJsonDepth = 128;
/// Longest outside JSON text read; longer ones are refused unparsed.
inline constexpr size_t kMaxJsonBytes = 8u << 20;

struct JsonReadOptions {
    bool allowComments = false;
    int maxDepth = kMaxJsonDepth;
    size_t maxBytes = kMaxJsonBytes;
};

/// The document in `text`, or "<origin>: not valid JSON at line L, column C: <reason>".
/// Never throws.
Result<nlohmann::json> ParseJsonDocument(std::string_view text, std::string_view origin,
                                         JsonReadOptions options = {});

}  // namespace Platform::detail
