/*
 * Decodes URL-encoded request bodies into an ordered list of fields, writes that list as JSON, and
 * parses numbers strictly. ParseForm splits the raw body first and decodes each name and value
 * afterwards, so an escaped '&' or '=' stays data. FindField and FormToJson then work on the
 * decoded form, and the number parsers return an empty optional unless the whole text is a number.
 */
#include "tools/gm-devserver/Form.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tools/gm-devserver/Json.h"

namespace GmDevServer {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Two more characters must follow: in "%41", i + 2 is 2, below the size 3, and the
            // result is 4 * 16 + 1 = 65, an 'A'; "%4" is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            // Skips the two digits. The decoded byte is not looked at again, so "%2B" yields a
            // plus sign and not a blank.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

Platform::Result<Form> ParseForm(std::string_view body) {
    Form form;
    size_t start = 0;
    // When start equals the size, one last empty part is skipped and start moves to size + 1,
    // which ends the loop. An empty body thus gives an empty form.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view part = body.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        const size_t equals = part.find('=');
        // Only the first '=' separates, so "a=b=c" has the value "b=c"; without one, the whole
        // part is the name.
        const std::string_view rawName = part.substr(0, equals);
        const std::string_view rawValue =
            equals == std::string_view::npos ? std::string_view{} : part.substr(equals + 1);
        auto name = Decode(rawName);
        auto value = Decode(rawValue);
        const size_t index = form.size() + 1;
        if (!name || !value)
            return Platform::Error{"broken percent-escape in form field " + std::to_string(index)};
        if (name->empty()) return Platform::Error{"form field " + std::to_string(index) + " has no name"};
        form.push_back({std::move(*name), std::move(*value)});
    }
    // Repeated names are found by sorting views of them and comparing neighbours: n log n
    // comparisons whatever the names are (a hash set could be flooded with colliding ones).
    // The views are taken once the form stops growing, so they stay valid.
    std::vector<std::string_view> names;
    names.reserve(form.size());
    for (const auto& field : form) names.push_back(field.name);
    std::sort(names.begin(), names.end());
    if (const auto repeated = std::adjacent_find(names.begin(), names.end()); repeated != names.end())
        return Platform::Error{"form field \"" + std::string(*repeated) + "\" appears twice"};
    return form;
}

std::string FormToJson(const Form& form) {
    // Written out field by field: an ordered JSON object would look up every name it adds.
    std::string out = "{";
    for (const auto& field : form) {
        if (field.name == "secretKey") continue;
        // More than the brace means a field was already written. Testing the loop position instead
        // would leave a stray comma when the skipped secretKey comes first.
        if (out.size() > 1) out += ',';
        out += JsonString(field.name);
        out += ':';
        out += JsonString(field.value);
    }
    out += '}';
    return out;
}

const std::string* FindField(const Form& form, std::string_view name) {
    for (const auto& field : form)
        if (field.name == name) return &field.value;
    return nullptr;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that doesn't fit, so "12a" yields 12 and only the end
    // check refuses it; a value beyond int64_t sets the error.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> ParseDecimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars would also take "inf", "nan" and exponents; the protocol writes plain decimals only.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return std::nullopt;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // "1-2" passes the character filter, but parsing stops at the '-' and the end check refuses
    // it.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace GmDevServer
