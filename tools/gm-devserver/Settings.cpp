/*
 * Turns JSON text into the settings handed to clients and keeps the last good result while the
 * file is edited. ParseSettings does the checking for both the first load in Open and the later
 * reloads in Current, so both accept and refuse the same content. Mistakes the client can live
 * with are only logged, while the ones that stop a load come back as an Error. Current compares
 * the file's time and size with the stored ones on each call, and a mutex guards that state.
 * ReadGameCredentials is separate: it searches a config of unknown shape and keeps nothing between
 * calls.
 */
#include "tools/gm-devserver/Settings.h"

#include "tools/gm-devserver/Form.h"

#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace GmDevServer {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Platform::Error;
using Platform::Result;

namespace {

// The JSON type expected of a field. Number accepts fractions as well as whole numbers, since
// CheckGameSettings tests it with is_number.
enum class Kind { Text, Number, Flag };

struct KnownField {
    const char* name;
    Kind kind;
};

// The game-settings fields the client reads; anything else is passed on but probably a typo.
constexpr KnownField kGameSettingsFields[] = {
    {"adjustFirstOpenEvent", Kind::Text},
    {"adjustFirstLevelCompletedEvent", Kind::Text},
    {"adjustInterstitialAttemptEvent", Kind::Text},
    {"adjustInterstitialShowEvent", Kind::Text},
    {"adjustRewardedShowEvent", Kind::Text},
    {"adjustPaymentInitEvent", Kind::Text},
    {"adjustGiftEvent", Kind::Text},
    {"minClientVersion", Kind::Number},
    {"appStoreId", Kind::Text},
    {"trackProgress", Kind::Flag},
    {"pushEnabled", Kind::Flag},
    {"liveTuneEnabled", Kind::Flag},
    {"subscriptionEnabled", Kind::Flag},
    {"leaderboardEnabled", Kind::Flag},
    {"legacyMarketingEnabled", Kind::Flag},
};

// The empty key is tested first and counts as an ordinary key.
bool IsComment(const std::string& key) { return !key.empty() && key[0] == '_'; }

// Only logs and never refuses, so a newly added client field can be served before it is listed in
// the table above.
void CheckGameSettings(const json& object, const LogSink& log) {
    for (const auto& [key, value] : object.items()) {
        if (IsComment(key)) continue;
        const KnownField* known = nullptr;
        for (const auto& field : kGameSettingsFields)
            if (key == field.name) known = &field;
        if (!known) {
            log("settings: \"gameSettings\" has unknown key \"" + key +
                "\" (sent anyway; the client ignores it)");
            continue;
        }
        const bool fits = (known->kind == Kind::Text && value.is_string()) ||
                          (known->kind == Kind::Number && value.is_number()) ||
                          (known->kind == Kind::Flag && value.is_boolean());
        if (!fits) log("settings: \"gameSettings\".\"" + key + "\" has an unexpected type: " + value.dump());
    }
}

// Gives nothing for any value that isn't a JSON integer, so null, "5" and 5.0 are all refused. The
// range is checked before the cast: 2147483647 passes, 2147483648 does not.
std::optional<int32_t> Int32(const json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    const auto number = value.get<int64_t>();
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(number);
}

/// Strips comment keys from an object before it is sent.
json WithoutComments(const json& object) {
    // Starts as an object, not null, so that input holding only comments still dumps as "{}". Only
    // this level is filtered: a "_" key inside a nested object is still sent.
    json copy = json::object();
    for (const auto& [key, value] : object.items())
        if (!IsComment(key)) copy[key] = value;
    return copy;
}

// Reads the bytes unchanged. An empty file gives an empty string, not nullopt, and so fails later
// as invalid JSON.
std::optional<std::string> ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks at a node's own keys before its children, with `plain` ahead of `field`, then goes depth
// first in file order. In {"a": {"gameId": 1}, "gameId": 2} it finds 2. The result points into
// `node`, so the parsed document must outlive it.
const json* FindKey(const json& node, const char* plain, const char* field) {
    if (node.is_object()) {
        for (const char* name : {plain, field})
            if (auto it = node.find(name); it != node.end()) return &*it;
    }
    if (node.is_structured()) {
        for (const auto& child : node)
            if (const json* found = FindKey(child, plain, field)) return found;
    }
    return nullptr;
}

}  // namespace

Result<ServedSettings> ParseSettings(std::string_view text, const LogSink& log) {
    // With exceptions turned off, a syntax error gives a discarded value, which the next line
    // turns into an Error.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) return Error{"not valid JSON"};
    if (!root.is_object()) return Error{"the top level must be a JSON object"};
    ServedSettings settings;
    for (const auto& [key, value] : root.items()) {
        if (IsComment(key)) continue;
        if (key == "gameSettings" || key == "settings") {
            if (!value.is_object()) return Error{"\"" + key + "\" must be a JSON object"};
            if (key == "gameSettings") CheckGameSettings(value, log);
            (key == "gameSettings" ? settings.gameSettingsJson : settings.remoteSettingsJson) =
                WithoutComments(value).dump();
        } else if (key == "qualitySetting") {
            // Null counts as absent and leaves the optional empty.
            if (value.is_null()) continue;
            const auto quality = Int32(value);
            if (!quality) return Error{"\"qualitySetting\" must be a whole number"};
            // Out of range only warns: 12 is logged and still served as 12.
            if (*quality < 1 || *quality > 10)
                log("settings: \"qualitySetting\" " + std::to_string(*quality) +
                    " is outside 1..10; the client clamps it");
            settings.qualitySetting = quality;
        } else if (key == "abTest") {
            if (value.is_null()) continue;
            if (!value.is_object()) return Error{"\"abTest\" must be a JSON object"};
            // A missing key becomes null here, which Int32 refuses, so the checks below cover
            // absent and mistyped values alike.
            const auto id = Int32(value.value("abTestId", json()));
            const auto groups = Int32(value.value("groupCount", json()));
            if (!id || *id <= 0) return Error{"\"abTest\".\"abTestId\" must be a whole number above 0"};
            if (!groups || *groups < 1)
                return Error{"\"abTest\".\"groupCount\" must be a whole number of at least 1"};
            settings.abTest = AbTestPlan{*id, *groups};
        } else {
            log("settings: unknown key \"" + key + "\" ignored");
        }
    }
    return settings;
}

// `modified` and `size` describe the file version last tried, which after a broken edit is newer
// than `current`. Open fills everything before the object is shared; after that `mutex` guards the
// changing fields.
struct SettingsSource::Impl {
    fs::path file;
    LogSink log;
    std::mutex mutex;
    ServedSettings current;
    fs::file_time_type modified;
    uintmax_t size = 0;
};

SettingsSource::SettingsSource() : _impl(std::make_unique<Impl>()) {}
SettingsSource::~SettingsSource() = default;

Result<std::unique_ptr<SettingsSource>> SettingsSource::Open(const fs::path& file, LogSink log) {
    std::unique_ptr<SettingsSource> source(new SettingsSource());
    Impl& impl = *source->_impl;
    impl.file = file;
    impl.log = std::move(log);
    std::error_code error;
    // Time and size are taken before the text. An edit that lands in between then differs from the
    // stored values, and the next Current call picks it up.
    impl.modified = fs::last_write_time(file, error);
    impl.size = fs::file_size(file, error);
    const auto text = ReadText(file);
    if (error || !text) return Error{"cannot read settings file " + file.string()};
    auto parsed = ParseSettings(*text, impl.log);
    if (!parsed) return Error{"settings file " + file.string() + ": " + parsed.ErrorMessage()};
    impl.current = std::move(*parsed);
    return source;
}

// Returns a copy, so the caller's settings stay the same through a later reload. The log sink runs
// with the mutex held and must not call back into Current, or it would deadlock.
ServedSettings SettingsSource::Current() {
    Impl& impl = *_impl;
    std::lock_guard lock(impl.mutex);
    std::error_code error;
    const auto modified = fs::last_write_time(impl.file, error);
    // The size is not queried after a failed time query, because a successful call would clear
    // `error` and hide the failure.
    const auto size = error ? 0 : fs::file_size(impl.file, error);
    if (error) {
        impl.log("settings: cannot read " + impl.file.string() + " any more; keeping the last settings");
        return impl.current;
    }
    if (modified == impl.modified && size == impl.size) return impl.current;
    // Stored before parsing, so a broken edit is logged once and not at every call; the file is
    // tried again when its time or size next changes.
    impl.modified = modified;
    impl.size = size;
    const auto text = ReadText(impl.file);
    auto parsed = text ? ParseSettings(*text, impl.log) : Result<ServedSettings>(Error{"cannot read it"});
    if (!parsed) {
        impl.log("settings: " + impl.file.string() + " changed but " + parsed.ErrorMessage() +
                 "; keeping the last good settings");
        return impl.current;
    }
    impl.current = std::move(*parsed);
    impl.log("settings: reloaded " + impl.file.string());
    return impl.current;
}

// A key found nowhere leaves its field empty and is no error, so callers must check both fields. A
// key found with an unusable value is an error, and the search does not go on to a later match.
Result<GameCredentials> ReadGameCredentials(const fs::path& file) {
    const auto text = ReadText(file);
    if (!text) return Error{"cannot read " + file.string()};
    const json root = json::parse(*text, nullptr, false);
    if (root.is_discarded()) return Error{file.string() + " is not valid JSON"};
    GameCredentials credentials;
    if (const json* id = FindKey(root, "gameId", "_gameId")) {
        if (id->is_number_integer()) {
            credentials.gameId = id->get<int64_t>();
        } else if (id->is_string()) {
            // The id may also be written as a quoted number.
            credentials.gameId = ParseInteger(id->get<std::string>());
        }
        if (!credentials.gameId) return Error{file.string() + ": the game id must be a whole number"};
    }
    if (const json* key = FindKey(root, "secretKey", "_secretKey")) {
        if (!key->is_string() || key->get<std::string>().empty())
            return Error{file.string() + ": the secret key must be a non-empty text"};
        credentials.secretKey = key->get<std::string>();
    }
    return credentials;
}

}  // namespace GmDevServer
