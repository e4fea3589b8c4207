// Parsed JSON as the GM client holds it (every reply, the remote settings, JSON kept in the
// store): the parser must refuse or give a value that serialises and reads back equal, and
// every reply envelope and conversion the client applies to a value must hold up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
    if (const auto parsed = Json::Parse(text, &error)) {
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
