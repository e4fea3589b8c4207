/*
 * Turns stored preferences into a plain list of values and back, and strips secrets from a
 * configuration text. Capture and restore mirror each other: the numeric kinds share one number
 * field, text has its own, and a flag on each value says whether the checked layer verified it.
 * Restoring reads that flag to choose the writer, so both switches must treat a type the same way.
 * The configuration path shares no state with them.
 */
#include "platform/replay/StartState.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/core/Console.h"

namespace Platform {

std::vector<PreferenceValue> CapturePreferences(const PreferenceStore& store,
                                                const ProtectedPreferences* checks) {
    std::vector<std::string> keys = store.Keys();
    // Sorted so that equal stores give equal lists, whatever order Keys() returns.
    std::sort(keys.begin(), keys.end());
    std::vector<PreferenceValue> values;
    values.reserve(keys.size());
    for (std::string& key : keys) {
        const std::optional<PrefType> type = store.TypeOf(key);
        if (!type) continue;
        PreferenceValue v;
        v.type = *type;
        switch (*type) {
            case PrefType::Int:
                v.number = store.GetInt(key);
                break;
            case PrefType::Float:
                // The bit pattern is kept rather than a converted number, so the float comes back
                // exactly: 1.0f is stored as 1065353216.
                v.number = std::bit_cast<uint32_t>(store.GetFloat(key));
                break;
            case PrefType::Long:
                v.number = store.GetLong(key);
                break;
            case PrefType::Bool:
                v.number = store.GetBool(key) ? 1 : 0;
                break;
            case PrefType::String:
                v.text = store.GetString(key);
                break;
        }
        // Verified before the next statement moves the key away; with null `checks` the value
        // stays unmarked.
        v.isProtected = checks && checks->Verifies(key);
        v.key = std::move(key);
        values.push_back(std::move(v));
    }
    return values;
}

void RestorePreferences(std::span<const PreferenceValue> values, PreferenceStore& store,
                        ProtectedPreferences& checks) {
    // Lives until the function returns, so one batch spans all the writes below.
    PreferenceStore::Batch batch(store);
    for (const PreferenceValue& v : values) {
        switch (v.type) {
            case PrefType::Int:
                v.isProtected ? checks.SetInt(v.key, static_cast<int>(v.number))
                              : store.SetInt(v.key, static_cast<int>(v.number));
                break;
            case PrefType::Float: {
                const float f = std::bit_cast<float>(static_cast<uint32_t>(v.number));
                v.isProtected ? checks.SetFloat(v.key, f) : store.SetFloat(v.key, f);
                break;
            }
            case PrefType::Long:
                v.isProtected ? checks.SetLong(v.key, v.number) : store.SetLong(v.key, v.number);
                break;
            case PrefType::Bool:
                v.isProtected ? checks.SetBool(v.key, v.number != 0) : store.SetBool(v.key, v.number != 0);
                break;
            case PrefType::String:
                v.isProtected ? checks.SetString(v.key, v.text) : store.SetString(v.key, v.text);
                break;
        }
    }
}

namespace {
bool IsSecretName(std::string name) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values.
    // "gameKey" becomes "gamekey" and matches by its ending; "keyCount" does not match.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find("secret") != std::string::npos || name.ends_with("key");
}

void DropSecrets(nlohmann::json& value) {
    if (!value.is_object()) return;
    for (auto it = value.begin(); it != value.end();) {
        if (IsSecretName(it.key())) {
            // erase() invalidates the iterator and returns the next one, so only the other branch
            // steps forward.
            it = value.erase(it);
        } else {
            DropSecrets(it.value());
            ++it;
        }
    }
}
}  // namespace

std::string ConfigWithoutSecrets(std::string_view text) {
    if (text.empty()) return {};
    // The false turns parse exceptions off: bad text yields a discarded value, tested next.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        Console::Warning(
            "Recording: the configuration file is not a JSON object; the recording keeps none of it");
        return {};
    }
    DropSecrets(json);
    return json.dump();
}

}  // namespace Platform
