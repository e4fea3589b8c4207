#pragma once
// What the server hands out at the handshake, read from a JSON settings file:
//
//   {
//     "gameSettings":   { ... },            sent as "gameSettings" (a string holding this object)
//     "settings":       { ... },            sent as "settings", the remote settings (a string holding this
//     object) "qualitySetting": 10,                 optional, sent as a number "abTest":         {
//     "abTestId": 1, "groupCount": 2 }   optional: new players are split into groups
//   }
//
// Keys beginning with "_" are comments. The file is read again when it changes on disk; a broken edit is
// logged and the last good content stays in use.
//
// The game's GM credentials are read from a JSON file too (the game's own config): the first "gameId" or
// "_gameId" and the first "secretKey" or "_secretKey" found anywhere in it, at any depth.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Result.h"
#include "tools/gm-devserver/Log.h"
#include "tools/gm-devserver/Store.h"

namespace GmDevServer {

struct ServedSettings {
    std::string gameSettingsJson = "{}";    ///< compact JSON object text
    std::string remoteSettingsJson = "{}";  ///< compact JSON object text
    std::optional<int32_t> qualitySetting;
    std::optional<AbTestPlan> abTest;
};

/// Parses settings file text; refuses what the client could not read, warns (through `log`) about unknown
/// keys and game-settings values of an unexpected type.
Platform::Result<ServedSettings> ParseSettings(std::string_view text, const LogSink& log);

/// The settings file, reloaded when its modification time or size changes. Thread-safe.
class SettingsSource {
public:
    /// Reads the file once; fails when it is missing or broken.
    static Platform::Result<std::unique_ptr<SettingsSource>> Open(const std::filesystem::path& file,
                                                                  LogSink log);
    ~SettingsSource();
    /// The current settings; a changed file is read first (a broken one is logged and ignored).
    ServedSettings Current();

private:
    SettingsSource();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

struct GameCredentials {
    std::optional<int64_t> gameId;
    std::optional<std::string> secretKey;
};

/// Reads the game id and secret key from a JSON config file (see the top of this header).
Platform::Result<GameCredentials> ReadGameCredentials(const std::filesystem::path& file);

}  // namespace GmDevServer
