// The desktop launcher: plays Brawnfield in a window, or headless with the bot where there
// is no display.

#include <cstdio>
#include <string>
#include <vector>

#include "app/CheckLevels.h"
#include "app/GameSession.h"
#include "app/Options.h"

int main(int argc, char** argv) {
    using namespace Brawnfield::App;
    const ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "brawnfield: %s\n", parsed.error.c_str());
        return 2;
    }
    Options options = *parsed.options;
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.checkLevels) return CheckLevels(options);
    if (!options.replay.empty() && !options.headless && !options.offscreen && options.screenshot.empty() &&
        !DisplayAvailable()) {
        options.headless = true;  // a replay needs no bot: the recording has the input
    } else if (!options.headless && !options.offscreen && options.screenshot.empty() && !DisplayAvailable()) {
        options.headless = true;
        options.autoplay = true;
        if (!options.levels) options.levels = 3;
        if (*options.levels > 0)
            std::printf("No display here: the bot plays %d levels headless.\n", *options.levels);
        else
            std::printf("No display here: the bot plays headless with no level limit.\n");
        std::printf(
            "To play yourself, start brawnfield in a desktop session (or under xvfb-run);\n"
            "touch to run, drag to steer.\n");
    }
    // Nobody can touch a game without a window: a run on the virtual clock that no frame count
    // ends would wait on its first screen forever, so the bot plays it.
    if ((options.headless || options.offscreen) && options.replay.empty() && options.frames == 0)
        options.autoplay = true;
    GameSession session(options);
    if (!session.Boot()) return 1;
    return session.Run();
}
