/*
 * Reads a scene's level list, builds and checks the levels one after another, and turns the
 * collected reports into text on stdout and an exit code. An unreadable list gives 2; an empty
 * list gives 1, as does a report with errors. The resource root may be swapped for the run and is
 * put back at the single exit.
 */
#include "app/CheckLevels.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "gameplay/flow/GameBoot.h"
#include "gameplay/level/LevelCheck.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Template.h"
#include "platform/render/RenderService.h"

namespace Brawnfield::App {

int CheckLevels(const Options& options) {
    Platform::Console::SetLevel(options.logLevel);
    std::optional<std::filesystem::path> previousRoot;
    if (!options.resources.empty()) {
        previousRoot = Platform::Resources::Root();
        Platform::Resources::SetRoot(options.resources);
    }
    const std::string scene = options.scene.empty() ? "Scenes/Main" : options.scene;
    const auto names = ReadLevelList(scene);
    int code = 0;
    if (!names) {
        std::fprintf(stderr, "brawnfield: --check-levels: %s\n", names.ErrorMessage().c_str());
        code = 2;
    } else if (names->empty()) {
        std::fprintf(stderr, "brawnfield: --check-levels: the level list of %s is empty\n", scene.c_str());
        code = 1;
    } else {
        std::vector<LevelCheckReport> reports;
        for (const std::string& name : *names) {
            // Each level in a fresh world: nothing one level leaves behind can change the next.
            Platform::Engine engine;
            engine.InstallService(Platform::RenderService::Create(Platform::RenderOptions{}));
            RegisterGameComponents();
            Platform::ResetProcessState();
            reports.push_back(CheckLevel(name));
        }
        // The engine of the last pass is already destroyed here, whereas the reset inside the loop
        // runs with one alive. This one clears what the last level left in the process.
        Platform::ResetProcessState();
        std::fputs(FormatLevelChecks(reports).c_str(), stdout);
        for (const LevelCheckReport& r : reports)
            if (r.Errors() > 0) code = 1;
    }
    if (previousRoot) Platform::Resources::SetRoot(*previousRoot);
    return code;
}

}  // namespace Brawnfield::App
