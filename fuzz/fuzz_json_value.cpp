// Parsed JSON as the GM client holds it (every reply, the remote settings, JSON kept in the
// store): the parser must accept exactly what nlohmann-json accepts (within its depth bound)
// and give the same values in the same order, a value must serialise and read back equal,
// and every reply envelope and conversion the client applies to a value must hold up.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/utils/Value.h"
#include "fuzz/FuzzSupport.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmGameSettings.h"

using namespace ZephyrUtils;

namespace {

bool SameValue(const Value& a, const Value& b);

bool SameMap(const ValueMap& a, const ValueMap& b) {
    if (a.Size() != b.Size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia->first != ib->first || !SameValue(ia->second, ib->second)) return false;
    return true;
}

// Equality where doubles compare by value (a round trip keeps them exactly).
bool SameValue(const Value& a, const Value& b) {
    if (a.GetType() != b.GetType()) return false;
    if (const auto* l = a.AsList()) {
        const auto* r = b.AsList();
        if (l->size() != r->size()) return false;
        for (size_t i = 0; i < l->size(); ++i)
            if (!SameValue((*l)[i], (*r)[i])) return false;
        return true;
    }
    if (const auto* m = a.AsMap()) return SameMap(*m, *b.AsMap());
    return a == b;
}

// nlohmann-json's reading of the same text, in our terms: an integer beyond int64 is a double.
Value FromNlohmann(const nlohmann::ordered_json& j) {
    switch (j.type()) {
        case nlohmann::ordered_json::value_t::null:
            return Value();
        case nlohmann::ordered_json::value_t::boolean:
            return Value(j.get<bool>());
        case nlohmann::ordered_json::value_t::number_integer:
            return Value(j.get<int64_t>());
        case nlohmann::ordered_json::value_t::number_unsigned: {
            const uint64_t u = j.get<uint64_t>();
            return u <= static_cast<uint64_t>(INT64_MAX) ? Value(static_cast<int64_t>(u))
                                                         : Value(static_cast<double>(u));
        }
        case nlohmann::ordered_json::value_t::number_float:
            return Value(j.get<double>());
        case nlohmann::ordered_json::value_t::string:
            return Value(j.get<std::string>());
        case nlohmann::ordered_json::value_t::array: {
            ValueList list;
            for (const auto& e : j) list.push_back(FromNlohmann(e));
            return Value(std::move(list));
        }
        default: {
            ValueMap map;
            for (const auto& [k, v] : j.items()) map.Set(k, FromNlohmann(v));
            return Value(std::move(map));
        }
    }
}

int Depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

void Convert(const Value& v) {
    (void)ConvertValue<int32_t>(v);
    (void)ConvertValue<int64_t>(v);
    (void)ConvertValue<float>(v);
    (void)ConvertValue<double>(v);
    (void)ConvertValue<bool>(v);
    (void)ConvertValue<std::string>(v);
    (void)v.ToText();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto parsed = Json::Parse(text, &error);
    // The same verdict and the same values as nlohmann-json (which has no depth bound, and
    // takes a NUL byte for the end of the text).
    const auto reference = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed) {
        if (reference.is_discarded() || !SameValue(*parsed, FromNlohmann(reference))) std::abort();
    } else if (!reference.is_discarded() && Depth(text) <= Json::MaxDepth &&
               text.find('\0') == std::string_view::npos) {
        std::abort();
    }
    if (parsed) {
        const std::string written = Json::Serialize(*parsed);
        const auto back = Json::Parse(written);
        // Text that is not UTF-8 is written with replacement characters, so only valid text
        // must come back the same.
        if (!back) std::abort();
        if (written.find("\xEF\xBF\xBD") == std::string::npos && !SameValue(*parsed, *back)) std::abort();
        if (const ValueMap* map = parsed->AsMap())
            for (const auto& [key, value] : *map) Convert(value);
        else
            Convert(*parsed);
    } else if (error.empty()) {
        std::abort();  // a refusal always says why
    }
    // The envelope every GM reply goes through, and the game settings inside a handshake.
    ZephyrUtils::ValueMap reply;
    bool isObject = false;
    (void)ZephyrGM::ZepGmHelper::GetServerResult(text, reply, isObject);
    for (const auto& [key, value] : reply) Convert(value);
    (void)ZephyrGM::ZepGmGameSettings::FromJson(text);
    return 0;
}
