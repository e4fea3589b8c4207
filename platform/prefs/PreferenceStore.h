#pragma once
// The preference store: typed key-value pairs kept in one SQLite file (WAL), shared by the
// stat store and the backend client. A missing key reads as the fallback (the type's zero
// value unless one is given). Every value is also held in memory: gets never touch the file.
//
// Durability: every Set/Delete is committed before it returns (one transaction each), unless
// a Batch is open; a Batch commits everything written inside it as one transaction when the
// outermost Batch closes. A process killed at any point leaves each value either old or new
// (a batch all or nothing). A power loss may lose the last commits, never the file.
// A write the file refuses (disk full, I/O error) logs a warning; the value is then kept for
// this session only.
//
// A store file that cannot be opened or is not a valid store is moved aside (kept, next to
// it, as "<name>.corrupt-<unix time>") with a warning, and a fresh store is started; a row
// that cannot be decoded is skipped with a warning. A store in a folder (or a file) that may
// not be written is read and never written: one warning says that progress made in this
// session will not be kept. Keys and values may hold any bytes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class PrefType : uint8_t { Int = 1, Float = 2, Long = 3, Bool = 4, String = 5 };

class PreferenceStore {
public:
    /// Opens (or creates) the store file; never fails (see above). Main thread only.
    static std::unique_ptr<PreferenceStore> Open(const std::filesystem::path& file);
    /// A store that lives in memory only (tools, tests that need no file).
    static std::unique_ptr<PreferenceStore> OpenInMemory();
    virtual ~PreferenceStore() = default;

    virtual bool HasKey(std::string_view key) const = 0;
    /// The stored type of a key, if present.
    virtual std::optional<PrefType> TypeOf(std::string_view key) const = 0;

    /// A key stored with another type reads as the fallback and logs one warning per read.
    virtual int GetInt(std::string_view key, int fallback = 0) const = 0;
    virtual float GetFloat(std::string_view key, float fallback = 0.0f) const = 0;
    virtual int64_t GetLong(std::string_view key, int64_t fallback = 0) const = 0;
    virtual bool GetBool(std::string_view key, bool fallback = false) const = 0;
    virtual std::string GetString(std::string_view key, std::string_view fallback = {}) const = 0;

    virtual void SetInt(std::string_view key, int value) = 0;
    virtual void SetFloat(std::string_view key, float value) = 0;
    virtual void SetLong(std::string_view key, int64_t value) = 0;
    virtual void SetBool(std::string_view key, bool value) = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;

    virtual void DeleteKey(std::string_view key) = 0;
    virtual void DeleteAll() = 0;
    virtual std::vector<std::string> Keys() const = 0;

    /// Where the store lives; empty for an in-memory store.
    virtual const std::filesystem::path& File() const = 0;

    /// Groups writes into one transaction, committed when the outermost Batch closes.
    class Batch {
    public:
        explicit Batch(PreferenceStore& store);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        PreferenceStore& _store;
    };

protected:
    virtual void BeginBatch() = 0;
    virtual void EndBatch() = 0;

    // The check tag of ProtectedPreferences lives in the same row as the value it covers, so a
    // value and its tag are always written (and lost) together. Any plain Set clears the tag.
    friend class ProtectedPreferences;
    /// The tag stored with the key's value; empty when there is none.
    virtual std::string TagOf(std::string_view key) const = 0;
    /// Attaches `tag` to the key's present value (no-op for a missing key); write it in the
    /// same Batch as the value.
    virtual void SetTag(std::string_view key, std::string_view tag) = 0;
};

/// The process-wide store the game and the framework use; the launcher (or a test) installs
/// it. Reads before installation get an in-memory store and a warning.
class Prefs {
public:
    static PreferenceStore& Get();
    /// Installs `store` (null uninstalls); returns the previous one.
    static std::unique_ptr<PreferenceStore> Install(std::unique_ptr<PreferenceStore> store);
};

}  // namespace Platform
