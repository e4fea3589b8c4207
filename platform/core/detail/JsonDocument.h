#pragma once
// Internal: reading outside JSON (templates, records, the configuration) into nlohmann-json
// documents. Included only by platform .cpp files.
//
// The library reports a broken text in several ways (a parse error, a number out of range,
// ...) and its DOM parser throws each of them; this reader turns every one into an error
// value naming the origin, the line and column, and the reason. Nesting is bounded, so a
// hostile file can neither overflow the stack here nor in any recursive walk after it.

#include <filesystem>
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
/// Never throws. `Document` is nlohmann::json or, to keep the members' order, ordered_json.
template <class Document = nlohmann::json>
Result<Document> ParseJsonDocument(std::string_view text, std::string_view origin,
                                   JsonReadOptions options = {});
/// The document in `file`, its path as the origin; a file past `options.maxBytes` is refused unread.
template <class Document = nlohmann::json>
Result<Document> ReadJsonFile(const std::filesystem::path& file, JsonReadOptions options = {});

extern template Result<nlohmann::json> ParseJsonDocument(std::string_view, std::string_view, JsonReadOptions);
extern template Result<nlohmann::ordered_json> ParseJsonDocument(std::string_view, std::string_view,
                                                                 JsonReadOptions);
extern template Result<nlohmann::json> ReadJsonFile(const std::filesystem::path&, JsonReadOptions);
extern template Result<nlohmann::ordered_json> ReadJsonFile(const std::filesystem::path&, JsonReadOptions);

}  // namespace Platform::detail
