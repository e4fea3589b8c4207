#pragma once
// Command-line options of the desktop launcher.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Brawnfield::App {

struct Options {
    bool help = false;
    bool headless = false;    // no window, virtual clock, as fast as it can
    bool offscreen = false;   // draw every frame without a window (virtual clock)
    bool autoplay = false;    // a bot plays
    bool offline = false;     // the network reads as not reachable
    bool verbose = false;     // framework debug logging on
    bool debugPanel = false;  // the debug panel open from the start (for screenshots)
    int levels = 0;           // quit after this many levels (0: play on)
    int frames = 0;           // with a screenshot: the frame to capture; else quit after this many frames
    uint64_t seed = 0;
    bool hasSeed = false;
    std::string dataDir;     // where the preference store lives
    std::string configFile;  // overrides keys of resources/config
    std::string screenshot;  // PNG written at frame `frames`
    std::string resources;   // the resources folder
    std::string scene;       // a scene file under resources to load at start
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
