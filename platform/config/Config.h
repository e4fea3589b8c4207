#pragma once
// The game's configuration: resources/config/game.json, with the user's own file (the
// launcher's --config FILE) deep-merged over it, so a user file holds only the keys it
// changes. Values are read by dotted path ("gm.trackerUrl"). Secrets live here (never in
// code); nothing here logs a value, only key names.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace Platform {

class Config {
public:
    /// A rule the settings in force must keep (a usable game id, ...): the problem with them in
    /// one line, or empty. Rules read the settings with the getters below.
    using Rule = std::function<std::string()>;

    /// Loads "config/game.json" under the resources root, then merges `userFile` (if not
    /// empty) over it. A broken shipped file is refused and what loaded before stays in force.
    /// A user file that cannot be read, is not a JSON object, gives a key of the shipped file
    /// another type, or breaks `rule` is refused as a whole: the shipped settings alone are
    /// in force and one error line names the file and the problem.
    static Result<bool> Load(const std::filesystem::path& userFile = {}, const Rule& rule = {});
    /// The same from JSON texts (tests, tools); `overrideJson` may be empty.
    static Result<bool> LoadFromText(std::string_view baseJson, std::string_view overrideJson = {},
                                     const Rule& rule = {});
    /// Merges a JSON object's keys over what is in force (a replay puts back the user's file that
    /// was in force when it was recorded); refused, leaving what was in force, like a user file.
    static Result<bool> Merge(std::string_view overrideJson, const Rule& rule = {});
    /// Forgets everything (every lookup then gives its fallback).
    static void Reset();

    static bool Has(std::string_view path);
    /// A value of another type gives the fallback and one warning naming the key.
    static std::string GetString(std::string_view path, std::string_view fallback = {});
    static int64_t GetInt(std::string_view path, int64_t fallback = 0);
    static double GetDouble(std::string_view path, double fallback = 0.0);
    static bool GetBool(std::string_view path, bool fallback = false);

    /// A path given in the configuration: "~/..." is under the home folder, a relative path
    /// is under `base`, an absolute one stays.
    static std::filesystem::path ResolvePath(std::string_view configured, const std::filesystem::path& base);
};

}  // namespace Platform
