#pragma once
// Command-line options of the desktop launcher.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Console.h"

namespace Brawnfield::App {

struct Options {
    bool help = false;
    bool headless = false;      // no window, virtual clock, as fast as it can
    bool offscreen = false;     // draw every frame without a window (virtual clock)
    bool autoplay = false;      // a bot plays
    float botSkill = 1.0f;      // how well the bot plays, 0..1 (below 1 it makes mistakes)
    bool offline = false;       // the network reads as not reachable
    bool debugPanel = false;    // the debug panel open from the start (for screenshots)
    bool checkLevels = false;   // check every level of the list and quit
    bool mute = false;          // no sound (over the configuration's audio.muted)
    std::optional<int> levels;  // quit after this many levels; 0 or unset: play on
    int frames = 0;             // with a screenshot: the frame to capture; else quit after this many
    uint64_t seed = 0;          // with hasSeed: the random generator's seed
    bool hasSeed = false;       // without it the seed comes from the system's entropy
    int windowWidth = 0, windowHeight = 0;  // window size in screen points; 0: fit the display
    Platform::LogLevel logLevel = Platform::LogLevel::Warning;
    std::string dataDir;      // where the preference store lives
    std::string configFile;   // overrides keys of resources/config
    std::string screenshot;   // PNG written at frame `frames`
    std::string resources;    // the resources folder
    std::string scene;        // a scene file under resources to load at start
    std::string recordAudio;  // WAV file the mixed sound is recorded to, on the game's clock
    std::string level;        // play only this level (Levels/Level_NAME), over and over
    std::string record;       // write a recording of the run here
    std::string replay;       // play this recording instead of a player
    bool verify = false;      // with replay: check the recorded state hashes, name where the run diverged
    bool partial = false;     // with replay: also play a recording that stops without its end
};

/// Parses argv; on a bad option returns the message to show (and no options).
struct ParseResult {
    std::optional<Options> options;
    std::string error;
};
ParseResult ParseOptions(const std::vector<std::string>& args);

/// The --help text.
std::string UsageText();

}  // namespace Brawnfield::App
