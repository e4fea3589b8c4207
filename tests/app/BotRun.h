#pragma once
// How the end-to-end tests start the game: headless, the bot playing, a fixed seed, over a data
// folder of the test's own.

#include <cstdint>
#include <filesystem>

#include "app/Options.h"

namespace TestSupport {

inline Brawnfield::App::Options HeadlessBotRun(const std::filesystem::path& dataDir, uint64_t seed) {
    Brawnfield::App::Options o;
    o.headless = true;
    o.autoplay = true;
    o.dataDir = dataDir.string();
    o.hasSeed = true;
    o.seed = seed;
    return o;
}

}  // namespace TestSupport
