#include <cstdio>
#include <string>
#include <vector>

#include "app/Options.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"

int main(int argc, char** argv) {
    using namespace Brawnfield::App;
    const ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "brawnfield: %s\n", parsed.error.c_str());
        return 2;
    }
    const Options& options = *parsed.options;
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    Platform::EngineOptions engineOptions;
    if (options.hasSeed) engineOptions.randomSeed = options.seed;
    Platform::Engine engine(engineOptions);
    engine.RunFrames(options.frames > 0 ? options.frames : 60);
    return 0;
}
