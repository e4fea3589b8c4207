// Lays out the bricks of the walls in level or prefab files and writes them into the files:
//
//   create-bricks resources/Levels/Level_2.json
//   create-bricks --seed 7 resources/Levels/Level_*.json
//
// Every wall (a WallBehaviour) without bricks gets a running-bond wall of its `_wallWidth` ×
// `_wallHeight` from its `_brickTemplate`, coloured from `_brickColors`; walls with bricks are
// left alone. Templates the files use are read from the resources folder (--resources).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/flow/GameBoot.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/render/RenderService.h"
#include "tools/create-bricks/CreateBricks.h"

namespace {
const char* kUsage =
    "usage: create-bricks [--seed N] [--resources DIR] FILE.json...\n"
    "  Lays the bricks of every wall without bricks in each level or prefab file and writes them\n"
    "  into the file (a \"Bricks\" child of the wall). Running it again changes nothing.\n"
    "  --seed N         picks the bricks' colours (default 1): the same seed writes the same file\n"
    "  --resources DIR  where the templates the files use live (default: the source tree's)\n";
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if ((a == "--seed" || a == "--resources") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--seed")
                seed = std::strtoull(v.c_str(), nullptr, 10);
            else
                Platform::Resources::SetRoot(v);
        } else if (!a.empty() && a[0] != '-') {
            files.push_back(a);
        } else {
            std::fprintf(stderr, "create-bricks: unknown option '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (files.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    Platform::Engine engine;
    engine.InstallService(Platform::RenderService::Create({}));
    Brawnfield::RegisterGameComponents();
    // Levels wake as they do in the game, where the scene holds the tutorials and the door looks.
    for (const char* scenePiece : {"Prefabs/Tutorials", "Prefabs/DoorAssets"})
        if (Platform::Resources::TemplateExists(scenePiece))
            (void)Platform::Resources::Instantiate(scenePiece);
    Platform::Console::SetLevel(Platform::LogLevel::Error);
    int failures = 0;
    for (const std::string& file : files) {
        auto laid = Brawnfield::Tools::CreateBricksInFile(file, seed);
        if (!laid) {
            std::fprintf(stderr, "create-bricks: %s\n", laid.ErrorMessage().c_str());
            ++failures;
            continue;
        }
        if (laid->walls == 0)
            std::printf("%s: every wall has its bricks\n", file.c_str());
        else
            std::printf("%s: %d bricks laid in %d wall%s\n", file.c_str(), laid->bricks, laid->walls,
                        laid->walls == 1 ? "" : "s");
    }
    ZephyrCoroutine::CoroutineController::Reset();
    return failures == 0 ? 0 : 1;
}
