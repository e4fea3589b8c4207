// HMAC-checked values over a PreferenceStore.
//
// The tag is HMAC-SHA256(secret, message) with
//   message = "BrawnPref1" | u32 key length | key | u8 type | u32 value length | value bytes
// (lengths little-endian; value bytes: int as 4 bytes, long 8, float its 4 bits, bool 1, text
// as is). Lengths keep key and value apart, the type keeps an int from passing as a float.

#include "platform/prefs/ProtectedPreferences.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>

#include "platform/core/Console.h"

namespace Platform {

namespace fs = std::filesystem;

// The form in which Verified and Write pass a value to Tag. Only one of `number` and `text`
// carries data, chosen by `type`.
struct ProtectedPreferences::Value {
    PrefType type = PrefType::Int;
    int64_t number = 0;  // Int, Long, Bool; Float as its 32 bits
    std::string text;
};

namespace {

constexpr size_t kSecretSize = 32;

// Emits the low `bytes` bytes of v, lowest first: 300 in 4 bytes becomes 2c 01 00 00.
void AppendLittleEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Builds the message and returns the raw 32-byte digest, or an empty string when HMAC fails.
// Verified rejects an empty result. Any change to the layout makes the tags already stored fail
// their check.
std::string Tag(std::string_view secret, std::string_view key, PrefType type, int64_t number,
                std::string_view text) {
    std::string message = "BrawnPref1";
    AppendLittleEndian(message, key.size(), 4);
    message.append(key);
    message += static_cast<char>(type);
    // Unsigned, so that shifting a negative number is plain two's complement: an Int of -1 is
    // sign-extended to 64 bits and its low 4 bytes give ff ff ff ff.
    const auto bits = static_cast<uint64_t>(number);
    switch (type) {
        case PrefType::Int:
        case PrefType::Float:
            AppendLittleEndian(message, 4, 4);
            AppendLittleEndian(message, bits, 4);
            break;
        case PrefType::Long:
            AppendLittleEndian(message, 8, 4);
            AppendLittleEndian(message, bits, 8);
            break;
        case PrefType::Bool:
            AppendLittleEndian(message, 1, 4);
            message += static_cast<char>(number ? 1 : 0);
            break;
        case PrefType::String:
            AppendLittleEndian(message, text.size(), 4);
            message.append(text);
            break;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length))
        return {};
    return std::string(reinterpret_cast<const char*>(out), length);
}

// Reads errno, so call it straight after the failing call, before a close or other call can
// overwrite it.
std::string ErrnoText() { return std::generic_category().message(errno); }

/// Reads exactly kSecretSize bytes; false (and `error`) otherwise.
bool ReadSecret(const fs::path& file, std::string& secret, std::string& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText();
        return false;
    }
    // One byte more than a secret, so that a file that is too long shows up as total = 33 instead
    // of passing as 32.
    char buffer[kSecretSize + 1];
    size_t total = 0;
    while (total < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + total, sizeof buffer - total);
        // A signal interrupted the read before any data came; try again. Short reads are also
        // handled, by looping until the end of the file or a full buffer.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = ErrnoText();
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    ::close(fd);
    if (total != kSecretSize) {
        error = "it holds " + std::string(total > kSecretSize ? "more" : "fewer") + " than " +
                std::to_string(kSecretSize) + " bytes";
        return false;
    }
    secret.assign(buffer, kSecretSize);
    OPENSSL_cleanse(buffer, sizeof buffer);
    return true;
}

/// Writes the secret through a temporary file (mode 0600) renamed into place, so a kill never
/// leaves a partial secret; synced, since losing it invalidates every protected value.
bool WriteSecret(const fs::path& file, const std::string& secret, std::string& error) {
    const fs::path temporary = file.string() + ".tmp";
    // A temporary left by a killed run is truncated and reused; a symbolic link under that name
    // makes the open fail.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = ErrnoText();
        return false;
    }
    // The mode given to open applies only to a newly created file, so a leftover temporary would
    // otherwise keep its old permissions.
    bool ok = ::fchmod(fd, 0600) == 0;
    // write may take only part of the data, so `done` advances by what was accepted.
    for (size_t done = 0; ok && done < secret.size();) {
        const ssize_t n = ::write(fd, secret.data() + done, secret.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a power loss could leave the final name
    // on an incomplete file. The error text is taken before close can change errno.
    ok = ok && ::fsync(fd) == 0;
    if (!ok) error = ErrnoText();
    ::close(fd);
    if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = ErrnoText();
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. The secret is already in place by now,
    // so a failure here is not reported. A bare file name has no parent and means the current
    // folder.
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::string NewSecret() {
    std::string secret(kSecretSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), static_cast<int>(secret.size())) != 1) {
        // Not expected on a working system; the kernel's generator behind random_device is
        // still a sound source.
        Console::Error(
            "ProtectedPreferences: OpenSSL could not produce random bytes; using the system generator");
        std::random_device device;
        for (char& c : secret) c = static_cast<char>(device() & 0xff);
    }
    return secret;
}

// Always returns a usable secret: the one on file, or else a new one, which serves this session
// even when it cannot be saved.
std::string LoadOrCreateSecret(const fs::path& file) {
    std::string secret, error;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and is moved
    // aside. A failed status query also counts as existing, and ReadSecret then supplies the
    // reason.
    const bool exists = fs::symlink_status(file, ec).type() != fs::file_type::not_found;
    if (exists) {
        if (ReadSecret(file, secret, error)) return secret;
        const fs::path aside = file.string() + ".corrupt-" + std::to_string(std::time(nullptr));
        fs::rename(file, aside, ec);
        Console::Warning("ProtectedPreferences: the secret file " + file.string() + " is unreadable (" +
                         error +
                         (ec ? "); it could not be moved aside (" + ec.message() + ")"
                             : "); it was moved to " + aside.string()) +
                         ". A new secret was made: protected values saved before read as missing");
    }
    // The result is not checked here: if the folder is still missing, WriteSecret fails to open
    // its temporary and reports that.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    secret = NewSecret();
    if (!WriteSecret(file, secret, error))
        Console::Warning("ProtectedPreferences: cannot save the secret file " + file.string() + " (" + error +
                         "); protected values saved now will read as missing after a restart");
    return secret;
}

}  // namespace

ProtectedPreferences::ProtectedPreferences(PreferenceStore& store, const fs::path& secretFile)
    : _store(store), _secret(LoadOrCreateSecret(secretFile)) {}

ProtectedPreferences::ProtectedPreferences(PreferenceStore& store, std::string secret)
    : _store(store), _secret(std::move(secret)) {
    assert(!_secret.empty() && "a protected store needs a secret");
}

// Reads the value by its stored type, recomputes the tag and compares it with the stored one.
// Yields nothing for a missing key, a bad tag or a type other than `wanted`; without `wanted`, any
// type passes. `quiet` silences the tag warning only.
std::optional<ProtectedPreferences::Value> ProtectedPreferences::Verified(std::string_view key,
                                                                          std::optional<PrefType> wanted,
                                                                          bool quiet) const {
    const std::optional<PrefType> type = _store.TypeOf(key);
    if (!type) return std::nullopt;
    Value value;
    value.type = *type;
    // Reading with the stored type matters: a getter of another type would return its fallback and
    // log a warning.
    switch (*type) {
        case PrefType::Int:
            value.number = _store.GetInt(key);
            break;
        case PrefType::Float:
            // The tag covers the exact bits, so 0.0 and -0.0 get different tags. For example 1.0f
            // is held as 0x3f800000.
            value.number = std::bit_cast<uint32_t>(_store.GetFloat(key));
            break;
        case PrefType::Long:
            value.number = _store.GetLong(key);
            break;
        case PrefType::Bool:
            value.number = _store.GetBool(key) ? 1 : 0;
            break;
        case PrefType::String:
            value.text = _store.GetString(key);
            break;
    }
    const std::string stored = _store.TagOf(key);
    const std::string expected = Tag(_secret, key, value.type, value.number, value.text);
    // An empty `expected` means HMAC failed, and without the first test it would match a missing
    // tag. The sizes must agree before CRYPTO_memcmp, which reads the same number of bytes from
    // both and takes no less time when they differ early.
    const bool valid = !expected.empty() && stored.size() == expected.size() &&
                       CRYPTO_memcmp(stored.data(), expected.data(), expected.size()) == 0;
    if (!valid) {
        // insert reports true only for a key not yet in the set, so each key warns once until
        // Write or DeleteKey removes it. A quiet call skips the insert and leaves the later
        // warning intact.
        if (!quiet && _reported.insert(std::string(key)).second)
            Console::Warning("ProtectedPreferences: the value of '" + std::string(key) +
                             (stored.empty() ? "' has no integrity check" : "' fails its integrity check") +
                             " (edited outside the game, or saved with another secret); it reads as missing");
        return std::nullopt;
    }
    // Tested after the tag, so this message concerns a value that passed its check. It is logged
    // on each such read.
    if (wanted && *wanted != *type) {
        Console::Warning("ProtectedPreferences: '" + std::string(key) +
                         "' holds another type than requested; " + "it reads as zero");
        return std::nullopt;
    }
    return value;
}

// Stores the value and then its tag. The order matters, because a plain Set clears the tag and
// SetTag attaches to the value present at that moment.
void ProtectedPreferences::Write(std::string_view key, const Value& value) {
    PreferenceStore::Batch batch(_store);  // value and tag in one transaction
    switch (value.type) {
        case PrefType::Int:
            _store.SetInt(key, static_cast<int>(value.number));
            break;
        case PrefType::Float:
            _store.SetFloat(key, std::bit_cast<float>(static_cast<uint32_t>(value.number)));
            break;
        case PrefType::Long:
            _store.SetLong(key, value.number);
            break;
        case PrefType::Bool:
            _store.SetBool(key, value.number != 0);
            break;
        case PrefType::String:
            _store.SetString(key, value.text);
            break;
    }
    _store.SetTag(key, Tag(_secret, key, value.type, value.number, value.text));
    // The key has a new value and tag, so a later failure deserves its own warning.
    if (const auto it = _reported.find(key); it != _reported.end()) _reported.erase(it);
}

// A value that fails its check counts as absent, and this call may log the warning for it.
bool ProtectedPreferences::HasKey(std::string_view key) const {
    return Verified(key, std::nullopt).has_value();
}

// Same answer as HasKey, but without logging or marking the key as reported.
bool ProtectedPreferences::Verifies(std::string_view key) const {
    return Verified(key, std::nullopt, true).has_value();
}

// Zero can mean a stored 0, a missing key, a failed check or another type; HasKey rules out the
// missing and failed cases. The other getters behave alike with their own zero value.
int ProtectedPreferences::GetInt(std::string_view key) const {
    const auto v = Verified(key, PrefType::Int);
    return v ? static_cast<int>(v->number) : 0;
}

float ProtectedPreferences::GetFloat(std::string_view key) const {
    const auto v = Verified(key, PrefType::Float);
    // Reverses the bit_cast of SetFloat: the low 32 bits become the float again, with no numeric
    // conversion.
    return v ? std::bit_cast<float>(static_cast<uint32_t>(v->number)) : 0.0f;
}

int64_t ProtectedPreferences::GetLong(std::string_view key) const {
    const auto v = Verified(key, PrefType::Long);
    return v ? v->number : 0;
}

bool ProtectedPreferences::GetBool(std::string_view key) const {
    const auto v = Verified(key, PrefType::Bool);
    return v && v->number != 0;
}

std::string ProtectedPreferences::GetString(std::string_view key) const {
    // Not const, so that the text can be moved out instead of copied.
    auto v = Verified(key, PrefType::String);
    return v ? std::move(v->text) : std::string();
}

void ProtectedPreferences::SetInt(std::string_view key, int value) {
    Write(key, Value{PrefType::Int, value, {}});
}

void ProtectedPreferences::SetFloat(std::string_view key, float value) {
    // The bits pass through uint32_t, so the upper half of `number` is zero, the same form
    // Verified builds when reading back.
    Write(key, Value{PrefType::Float, std::bit_cast<uint32_t>(value), {}});
}

void ProtectedPreferences::SetLong(std::string_view key, int64_t value) {
    Write(key, Value{PrefType::Long, value, {}});
}

void ProtectedPreferences::SetBool(std::string_view key, bool value) {
    Write(key, Value{PrefType::Bool, value ? 1 : 0, {}});
}

void ProtectedPreferences::SetString(std::string_view key, std::string_view value) {
    Write(key, Value{PrefType::String, 0, std::string(value)});
}

// The tag sits in the value's row and goes with it, so no Batch is needed. Forgetting the report
// lets a bad value that appears later under this key warn again.
void ProtectedPreferences::DeleteKey(std::string_view key) {
    _store.DeleteKey(key);
    if (const auto it = _reported.find(key); it != _reported.end()) _reported.erase(it);
}

}  // namespace Platform
