#pragma once
// The command line of gm-devserver, and where its defaults come from.

#include <filesystem>
#include <span>
#include <string>

#include "platform/core/Result.h"
#include "tools/gm-devserver/Server.h"

namespace GmDevServer {

/// Where unset options come from.
struct Defaults {
    std::filesystem::path dataDir;       ///< $XDG_DATA_HOME/Brawnfield/gm-devserver or ~/.local/share/...
    std::filesystem::path settingsFile;  ///< tools/gm-devserver/settings.json
    std::filesystem::path gameConfig;  ///< resources/config/game.json: used for the credentials when present
    std::filesystem::path shippedConfig;  ///< tools/gm-devserver/config.json: the fallback credentials

    /// The defaults of this build and environment.
    static Defaults FromEnvironment();
};

/// The data folder for the given $XDG_DATA_HOME and $HOME (either may be null or empty).
std::filesystem::path DefaultDataDir(const char* xdgDataHome, const char* home);

struct CommandLine {
    ServerOptions server;
    bool help = false;
    std::string credentialsFrom;  ///< the file the game id or secret key came from, or "command line"
};

/// Parses the arguments (without the program name). Game id and secret key not given on the command line
/// are read from --config, else the game's config when it exists, else the shipped fallback.
Platform::Result<CommandLine> ParseCommandLine(std::span<const std::string> args, const Defaults& defaults);

/// The text --help prints.
std::string HelpText(const Defaults& defaults);

}  // namespace GmDevServer
