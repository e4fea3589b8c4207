#pragma once
// A tamper-evident layer over a PreferenceStore, for values players might want to edit
// (currency, level). Each value is stored with an HMAC-SHA256 over its key, type and value,
// made with a per-installation secret kept outside the store (a file beside it, mode 0600,
// never logged). A value whose check fails (edited, tag missing, other secret) reads as
// missing: HasKey is false, gets return zero and one warning names the key (once, until the
// key is written again), so the owner writes its default again. Nothing throws.
//
// Where the tag lives: in an extra column of the value's own row (PreferenceStore::TagOf /
// SetTag, reachable only from here), written in the same transaction as the value. A plain
// Set of the key clears the tag, so it then reads as missing here; Keys() needs no filtering.
// The keys are the plain store's keys: DeleteKey / DeleteAll of the store remove them too.
// Not covered: putting back an older value together with its older tag (a replay).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/prefs/PreferenceStore.h"

namespace Platform {

class ProtectedPreferences {
public:
    /// Uses `store` (not owned; must outlive this) and the secret in `secretFile`, which is
    /// created with 32 fresh random bytes when missing; an unreadable one is moved aside
    /// ("<name>.corrupt-<unix time>") with a warning. Values written before then read as missing.
    ProtectedPreferences(PreferenceStore& store, const std::filesystem::path& secretFile);
    /// A secret given directly (tests, in-memory stores); must not be empty.
    ProtectedPreferences(PreferenceStore& store, std::string secret);

    /// Present and its check passes. Gets of a key that fails, or that holds another type,
    /// return zero.
    bool HasKey(std::string_view key) const;
    /// HasKey without the warning: whether the key's value carries a valid check.
    bool Verifies(std::string_view key) const;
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
    struct Value;
    std::optional<Value> Verified(std::string_view key, std::optional<PrefType> wanted,
                                  bool quiet = false) const;
    void Write(std::string_view key, const Value& value);

    PreferenceStore& _store;
    std::string _secret;
    mutable std::set<std::string, std::less<>> _reported;  // keys already warned about
};

}  // namespace Platform
