/*
 * Parses JSON text or a whole file into a library DOM under two limits, a byte count and a nesting
 * depth, and turns a failure into a message that names the origin. ReadJsonFile loads the bytes
 * and hands them to ParseJsonDocument, which runs the library's SAX parser over a builder that
 * forwards events to the library's own DOM builder. An event answered with false stops the parse;
 * the reason then waits in the builder for ParseJsonDocument to report with a line and column.
 */
#include "platform/core/detail/JsonDocument.h"

#include <fstream>
#include <sstream>
#include <string>

namespace Platform::detail {

namespace {

// The library's DOM builder with a depth count in front of it; the first error it reports
// (parse error or out-of-range number) is kept with its byte offset.
template <class Json>
class BoundedDomBuilder {
public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    BoundedDomBuilder(Json& root, int maxDepth) : _dom(root, false), _maxDepth(maxDepth) {}

    bool null() { return _dom.null(); }
    bool boolean(bool v) { return _dom.boolean(v); }
    bool number_integer(number_integer_t v) { return _dom.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return _dom.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) { return _dom.number_float(v, s); }
    bool string(string_t& v) { return _dom.string(v); }
    bool binary(binary_t& v) { return _dom.binary(v); }
    bool start_object(std::size_t n) { return Enter() && _dom.start_object(n); }
    bool key(string_t& k) { return _dom.key(k); }
    // Closing gives the level back, so nesting counts and not the number of containers: "[[],[]]"
    // never goes beyond depth 2.
    bool end_object() {
        --_depth;
        return _dom.end_object();
    }
    bool start_array(std::size_t n) { return Enter() && _dom.start_array(n); }
    bool end_array() {
        --_depth;
        return _dom.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        // Example: 5 bytes read with a 2-byte token gives 5 - 2 + 1 = 4, the token's first byte
        // counted from 1.
        if (_reason.empty()) {
            // `position` counts the bytes read, the offending token's included: point at its start.
            _position = position > token.size() ? position - token.size() + 1 : 1;
            _reason = Reason(e);
        }
        return false;
    }

    const std::string& ErrorReason() const { return _reason; }
    std::size_t ErrorPosition() const { return _position; }
    bool TooDeep() const { return _tooDeep; }

private:
    // Runs before the event is forwarded, so a container beyond the limit never reaches the DOM. A
    // refusal leaves _position at 0, since start events bring no offset; _tooDeep tells
    // ParseJsonDocument to find the place with TooDeepAt instead.
    bool Enter() {
        if (++_depth <= _maxDepth) return true;
        _tooDeep = true;
        _reason = "arrays and objects nest deeper than " + std::to_string(_maxDepth) + " levels";
        return false;
    }
    // The library's message without its "[json.exception.x.N] " prefix and its own
    // (byte-based) position, which the caller replaces with a line and column.
    static std::string Reason(const nlohmann::detail::exception& e) {
        std::string text = e.what();
        if (const size_t close = text.find("] ");
            text.starts_with("[json.exception") && close != std::string::npos)
            text.erase(0, close + 2);
        if (text.starts_with("parse error at line ")) {
            if (const size_t colon = text.find(": "); colon != std::string::npos) text.erase(0, colon + 2);
        }
        return text;
    }

    // Builds into the caller's root by reference, so root must outlive the builder.
    nlohmann::detail::json_sax_dom_parser<Json> _dom;
    int _maxDepth;
    int _depth = 0;
    bool _tooDeep = false;
    std::size_t _position = 0;
    std::string _reason;
};

// 1-based line and column of the byte at 1-based offset `position`.
std::string LineAndColumn(std::string_view text, std::size_t position) {
    if (position > text.size()) position = text.size();
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < position; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Byte offset of the bracket that first goes deeper than `maxDepth` (strings and comments
// skipped), for the message of a refusal the library's events carry no offset for.
std::size_t TooDeepAt(std::string_view text, int maxDepth) {
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // A backslash skips the byte after it, so an escaped quote does not end the string
            // early and expose its brackets to the count.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, "[[[" returns 3, the third bracket counted from 1 as LineAndColumn
            // expects.
            if (++depth > maxDepth) return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

}  // namespace

template <class Json>
Result<Json> ParseJsonDocument(std::string_view text, std::string_view origin, JsonReadOptions options) {
    if (text.size() > options.maxBytes)
        return Error{std::string(origin) + ": " + std::to_string(text.size()) + " bytes, more than the " +
                     std::to_string(options.maxBytes) + " read; refused"};
    Json root;
    BoundedDomBuilder<Json> builder(root, options.maxDepth);
    bool ok = false;
    try {
        // The `true` is strict mode: anything left after the document is an error.
        ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true,
                             options.allowComments);
    } catch (const std::exception& e) {  // the builder reports rather than throws; belt and braces
        return Error{std::string(origin) + ": not valid JSON (" + e.what() + ")"};
    }
    if (!ok) {
        const std::string reason = builder.ErrorReason().empty() ? "not valid JSON" : builder.ErrorReason();
        const std::size_t at =
            builder.TooDeep() ? TooDeepAt(text, options.maxDepth) : builder.ErrorPosition();
        return Error{std::string(origin) + ": not valid JSON at " + LineAndColumn(text, at) + ": " + reason};
    }
    return root;
}

template <class Json>
Result<Json> ReadJsonFile(const std::filesystem::path& file, JsonReadOptions options) {
    const std::string origin = file.string();
    std::error_code ec;
    // Refuses a large file before loading it. A failed size query is not an error here: the open
    // below decides, and ParseJsonDocument checks the loaded size again.
    if (const auto bytes = std::filesystem::file_size(file, ec); !ec && bytes > options.maxBytes)
        return Error{origin + ": " + std::to_string(bytes) + " bytes, more than the " +
                     std::to_string(options.maxBytes) + " read; refused"};
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // An empty file sets the failure bit on `text`, not on `in`, so it goes on to the parser and
    // is reported as bad JSON rather than as unreadable.
    if (in) text << in.rdbuf();
    if (!in) return Error{origin + ": cannot be read"};
    return ParseJsonDocument<Json>(text.view(), origin, options);
}

// The template bodies live in this .cpp, so a further Json type needs its own instantiation here
// or it will not link.
template Result<nlohmann::json> ParseJsonDocument(std::string_view, std::string_view, JsonReadOptions);
template Result<nlohmann::ordered_json> ParseJsonDocument(std::string_view, std::string_view,
                                                          JsonReadOptions);
template Result<nlohmann::json> ReadJsonFile(const std::filesystem::path&, JsonReadOptions);
template Result<nlohmann::ordered_json> ReadJsonFile(const std::filesystem::path&, JsonReadOptions);

}  // namespace Platform::detail
