/*
 * Holds one JSON tree of settings, built from a shipped file with a user's overrides merged over
 * it, and answers typed lookups by dotted path. The loading calls go through Install, which puts
 * either the merged tree or the base alone in force, so a refused override still leaves usable
 * settings. The getters read whatever tree is in force at that moment and return the caller's
 * fallback for a missing, null or mistyped value. The tree is shared by the whole process and has
 * no lock, so loading must not overlap with reads.
 */
#include "platform/config/Config.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/core/Console.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Resources.h"
#include "platform/core/detail/JsonDocument.h"

namespace Platform {

namespace {
using Json = nlohmann::json;

// A settings file is a few hundred bytes: a huge one is not read into memory at all.
constexpr std::uintmax_t kMaxUserFileBytes = 1u << 20;

// A function-local static is built on first use, so lookups work before anything is loaded and
// simply find nothing.
Json& Root() {
    static Json root = Json::object();
    return root;
}

std::string KindOf(const Json& j) {
    switch (j.type()) {
        case Json::value_t::object:
            return "an object";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::boolean:
            return "true or false";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "a whole number";
        case Json::value_t::number_float:
            return "a number";
        default:
            return "null";
    }
}

// A key the shipped file holds keeps its kind of value; a whole number may stand for a number.
bool SameKind(const Json& shipped, const Json& given) {
    if (shipped.is_number_float()) return given.is_number();
    // The library stores 5 as unsigned and -5 as signed. Comparing the types directly would refuse
    // a negative override of a positive number.
    if (shipped.is_number_integer()) return given.is_number_integer();
    return shipped.type() == given.type();
}

// Merges `over` into `base` (objects member by member, anything else replaced); the first key
// whose value changes kind is the problem. Depth is bounded by the parser.
std::string DeepMerge(Json& base, const Json& over, const std::string& prefix) {
    for (auto it = over.begin(); it != over.end(); ++it) {
        const std::string path = prefix.empty() ? it.key() : prefix + "." + it.key();
        const auto existing = base.find(it.key());
        // A null in the base accepts a value of any kind, and a key the base lacks is added
        // unchecked. Overriding a whole number at audio.voices with a text gives "'audio.voices'
        // should be a whole number, not a text".
        if (existing != base.end() && !existing->is_null() && !SameKind(*existing, *it))
            return "'" + path + "' should be " + KindOf(*existing) + ", not " + KindOf(*it);
        if (existing != base.end() && existing->is_object()) {
            // SameKind has already made sure that both sides are objects here. On a problem the
            // keys merged so far stay in `base`, so callers must pass a copy they can throw away.
            if (std::string problem = DeepMerge(*existing, *it, path); !problem.empty()) return problem;
        } else {
            base[it.key()] = *it;
        }
    }
    return {};
}

Result<Json> ParseObject(std::string_view text, std::string_view origin) {
    auto parsed = detail::ParseJsonDocument(text, origin, {.allowComments = true});
    if (!parsed) return Error{parsed.ErrorMessage()};
    if (!parsed->is_object()) return Error{std::string(origin) + ": the configuration must be a JSON object"};
    return parsed;
}

// Puts `base` with `overrideText` merged over it in force. A refused override leaves `base`
// alone in force; the error says why.
Result<bool> Install(Json base, std::string_view overrideText, std::string_view overrideOrigin,
                     const Config::Rule& rule) {
    // Both must be empty to mean "no override". An empty user file still has its name as origin
    // and goes on to the parser.
    if (overrideText.empty() && overrideOrigin.empty()) {
        Root() = std::move(base);
        return true;
    }
    auto over = ParseObject(overrideText, overrideOrigin);
    if (!over) {
        Root() = std::move(base);
        return Error{over.ErrorMessage()};
    }
    // Merge into a copy, as `base` is needed intact for the fallbacks below.
    Json merged = base;
    if (std::string problem = DeepMerge(merged, *over, ""); !problem.empty()) {
        Root() = std::move(base);
        return Error{std::string(overrideOrigin) + ": " + problem};
    }
    // The rule takes no arguments and can only judge the settings in force, so the merged tree
    // goes in before it is called.
    Root() = std::move(merged);
    if (!rule) return true;
    const std::string problem = rule();
    if (problem.empty()) return true;
    Json withOverride = std::move(Root());
    Root() = std::move(base);
    // Runs the rule again on the base alone. If the same message comes back, the override did not
    // cause it and is put back; any other outcome blames the override and leaves the base in
    // force.
    if (rule() == problem) {  // the shipped settings break it too: the user's file is not at fault
        Root() = std::move(withOverride);
        return true;
    }
    return Error{std::string(overrideOrigin) + ": " + problem};
}

// Walks one key per dot: "audio.voices" finds "audio" in the root, then "voices" inside it. Keys
// that contain a dot cannot be reached this way. The pointer refers into the current tree, so it
// must not be kept across a load, merge or reset.
const Json* Lookup(std::string_view path) {
    const Json* node = &Root();
    while (!path.empty()) {
        const size_t dot = path.find('.');
        const std::string key(path.substr(0, dot));
        if (!node->is_object()) return nullptr;
        const auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    }
    return node;
}

void WrongType(std::string_view path, const char* expected) {
    Console::Warning("Config: '" + std::string(path) + "' should be " + expected + "; using its default.");
}
}  // namespace

Result<bool> Config::LoadFromText(std::string_view baseJson, std::string_view overrideJson,
                                  const Rule& rule) {
    auto base = ParseObject(baseJson, "configuration");
    // A broken base is the one failure that changes nothing: the settings in force before the call
    // stay.
    if (!base) return Error{base.ErrorMessage()};
    // The origin is left empty along with the text, so that Install sees "no override" and does
    // not parse an empty string.
    return Install(std::move(*base), overrideJson, overrideJson.empty() ? "" : "user configuration", rule);
}

// Returns an error in two different situations. If the shipped file fails, the previous tree stays
// in force; if only the user's file fails, the shipped settings are in force despite the error.
Result<bool> Config::Load(const std::filesystem::path& userFile, const Rule& rule) {
    const std::string shippedName = (Resources::Root() / "config/game.json").string();
    auto text = Resources::ReadText("config/game", ".json");
    if (!text) {
        Console::Error("Config: " + text.ErrorMessage());
        return Error{text.ErrorMessage()};
    }
    auto base = ParseObject(*text, shippedName);
    if (!base) {
        Console::Error("Config: " + base.ErrorMessage());
        return Error{base.ErrorMessage()};
    }
    // An empty path is how a caller says there is no user file. A path to a missing file is
    // reported as an error further down.
    if (userFile.empty()) return Install(std::move(*base), {}, {}, rule);
    std::string overrideText;
    {
        std::error_code ec;
        // If the size cannot be determined, the check is passed over and opening the file decides.
        if (const auto bytes = std::filesystem::file_size(userFile, ec); !ec && bytes > kMaxUserFileBytes) {
            Root() = std::move(*base);
            const std::string message = userFile.string() + ": larger than 1 MiB; refused";
            Console::Error("Config: " + message + "; playing with the shipped settings (" + shippedName +
                           ")");
            return Error{message};
        }
        std::ifstream in(userFile, std::ios::binary);
        std::stringstream buffer;
        if (in) buffer << in.rdbuf();
        // Tests the file stream, not the buffer: writing zero characters marks the buffer as
        // failed, but an empty file has still been read.
        if (!in) {
            Root() = std::move(*base);
            const std::string message = userFile.string() + ": cannot be read";
            Console::Error("Config: " + message + "; playing with the shipped settings (" + shippedName +
                           ")");
            return Error{message};
        }
        overrideText = buffer.str();
    }
    auto installed = Install(std::move(*base), overrideText, userFile.string(), rule);
    if (!installed)
        Console::Error("Config: " + installed.ErrorMessage() + "; playing with the shipped settings (" +
                       shippedName + ")");
    return installed;
}

Result<bool> Config::Merge(std::string_view overrideJson, const Rule& rule) {
    // Returns before the rule runs, as nothing changes.
    if (overrideJson.empty()) return true;
    // The base is the tree now in force, so repeated merges build on one another, and a key keeps
    // the kind of value it has there.
    return Install(Root(), overrideJson, "user configuration", rule);  // a copy: refused, it comes back
}

void Config::Reset() { Root() = Json::object(); }

// A key holding null counts as present here, although the getters treat it as missing.
bool Config::Has(std::string_view path) { return Lookup(path) != nullptr; }

std::string Config::GetString(std::string_view path, std::string_view fallback) {
    const Json* v = Lookup(path);
    // Missing and null fall back silently; only a value of the wrong kind earns a warning. The
    // other getters do the same.
    if (!v || v->is_null()) return std::string(fallback);
    if (!v->is_string()) {
        WrongType(path, "a text");
        return std::string(fallback);
    }
    return v->get<std::string>();
}

int64_t Config::GetInt(std::string_view path, int64_t fallback) {
    const Json* v = Lookup(path);
    if (!v || v->is_null()) return fallback;
    // Goes by how the number is written: 3.0 is a float to the parser and is refused, while
    // GetDouble accepts both 3 and 3.0.
    if (!v->is_number_integer()) {
        WrongType(path, "a whole number");
        return fallback;
    }
    return v->get<int64_t>();
}

double Config::GetDouble(std::string_view path, double fallback) {
    const Json* v = Lookup(path);
    if (!v || v->is_null()) return fallback;
    if (!v->is_number()) {
        WrongType(path, "a number");
        return fallback;
    }
    return v->get<double>();
}

bool Config::GetBool(std::string_view path, bool fallback) {
    const Json* v = Lookup(path);
    if (!v || v->is_null()) return fallback;
    if (!v->is_boolean()) {
        WrongType(path, "true or false");
        return fallback;
    }
    return v->get<bool>();
}

std::filesystem::path Config::ResolvePath(std::string_view configured, const std::filesystem::path& base) {
    if (configured.empty()) return {};
    // Only a lone "~" or a leading "~/" stands for the home directory; "~name" is treated as an
    // ordinary relative path.
    if (configured == "~" || configured.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // An unset or empty HOME falls back to the root directory. With HOME set to /h, "~/saves"
        // becomes /h/saves, and both "~" and "~/" become /h.
        std::filesystem::path root = home && *home ? home : "/";
        return configured.size() > 2 ? root / std::filesystem::path(configured.substr(2)) : root;
    }
    std::filesystem::path p(configured);
    return p.is_absolute() ? p : base / p;
}

namespace {
const ProcessReset kConfigReset{"Config", ResetStage::Engine, &Config::Reset};
}  // namespace

}  // namespace Platform
