#pragma once
// A tamper-evident layer over a PreferenceStore, for values players might want to edit
// (currency, level). Each value is stored next to an HMAC-SHA256 over its key, type and
// value, made with a per-installation secret kept outside the store (a file beside it,
// readable only by the user). A value whose check fails reads as missing: HasKey is false
// and a warning names the key, so the owner writes its default again. Nothing throws.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/prefs/PreferenceStore.h"

namespace Platform {

class ProtectedPreferences {
public:
    /// Uses `store` (not owned; must outlive this) and the secret in `secretFile`, which is
    /// created with fresh random bytes when missing or unreadable.
    ProtectedPreferences(PreferenceStore& store, const std::filesystem::path& secretFile);
    /// A secret given directly (tests, in-memory stores).
    ProtectedPreferences(PreferenceStore& store, std::string secret);

    /// Present and its check passes.
    bool HasKey(std::string_view key) const;
    int GetInt(std::string_view key) const;
    float GetFloat(std::string_view key) const;
    int64_t GetLong(std::string_view key) const;
    bool GetBool(std::string_view key) const;
    std::string GetString(std::string_view key) const;

    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetLong(std::string_view key, int64_t value);
    void SetBool(std::string_view key, bool value);
    void SetString(std::string_view key, std::string_view value);
    void DeleteKey(std::string_view key);

    PreferenceStore& Store() { return _store; }

private:
    PreferenceStore& _store;
    std::string _secret;
};

}  // namespace Platform
