#include "app/Options.h"

#include <charconv>

namespace Brawnfield::App {

namespace {
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}
}  // namespace

std::string UsageText() {
    return "Usage: brawnfield [options]\n"
           "\n"
           "Plays Brawnfield in a window. Without a display it plays headless with the bot.\n"
           "\n"
           "Options:\n"
           "  --headless          run without a window, on a virtual clock, as fast as possible\n"
           "  --offscreen         draw every frame without a window, on a virtual clock\n"
           "  --autoplay          let a bot touch, steer and play on\n"
           "  --levels N          quit after N levels\n"
           "  --frames N          quit after N frames (or capture frame N with --screenshot)\n"
           "  --screenshot FILE   render offscreen and write frame N (see --frames) as PNG\n"
           "  --data-dir DIR      keep the saved game in DIR (default: ~/.local/share/Brawnfield)\n"
           "  --config FILE       JSON file whose keys override resources/config/game.json\n"
           "  --resources DIR     the resources folder (default: the one next to the build)\n"
           "  --scene PATH        load this scene file of the resources (e.g. Scenes/RenderDemo)\n"
           "  --offline           behave as if there were no network\n"
           "  --seed N            seed of the random generator (same seed, same run)\n"
           "  --verbose           write the framework's debug log\n"
           "  --debug-panel       open the debug panel at start (backquote or F1 toggles it)\n"
           "  --help              show this text\n";
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--headless")
            o.headless = true;
        else if (a == "--offscreen")
            o.offscreen = true;
        else if (a == "--autoplay")
            o.autoplay = true;
        else if (a == "--offline")
            o.offline = true;
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--debug-panel")
            o.debugPanel = true;
        else if (a == "--levels" || a == "--frames" || a == "--seed") {
            if (!value(v)) return {std::nullopt, a + " needs a number"};
            bool ok = false;
            if (a == "--seed") {
                ok = ParseNumber(v, o.seed);
                o.hasSeed = ok;
            } else {
                int n = 0;
                ok = ParseNumber(v, n) && n >= 0;
                (a == "--levels" ? o.levels : o.frames) = n;
            }
            if (!ok) return {std::nullopt, a + " needs a non-negative whole number, got '" + v + "'"};
        } else if (a == "--data-dir" || a == "--config" || a == "--screenshot" || a == "--resources" ||
                   a == "--scene") {
            if (!value(v) || v.empty()) return {std::nullopt, a + " needs a path"};
            (a == "--data-dir"     ? o.dataDir
             : a == "--config"     ? o.configFile
             : a == "--screenshot" ? o.screenshot
             : a == "--scene"      ? o.scene
                                   : o.resources) = v;
        } else {
            return {std::nullopt, "unknown option '" + a + "' (see --help)"};
        }
    }
    if (!o.screenshot.empty() && o.frames == 0) o.frames = 1;
    return {o, {}};
}

}  // namespace Brawnfield::App
