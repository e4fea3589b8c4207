#pragma once
// Process-wide state that a relaunch begins without. Every facade that keeps state in statics
// (events, flags, registries, an installed store) registers its reset once, in its own .cpp,
// beside that state:
//
//     const Platform::ProcessReset kNavReset{"Nav", Platform::ResetStage::Framework, &Nav::Reset};
//
// The game at boot and at exit, the test worlds and a simulated relaunch all call
// Platform::ResetProcessState(), so a facade added later is reset without anyone listing it.
//
// Resets run from the top layer down, so that what stands on a facade lets go of it before the
// facade itself resets (the game's state, then the framework's, then the engine's), and by
// name within a layer, so that the order does not depend on how the program was linked. A
// reset must work with or without a running engine.

#include <string>
#include <string_view>
#include <vector>

namespace Platform {

/// Which layer a reset belongs to; they run in this order.
enum class ResetStage {
    Game,        ///< gameplay, screens
    Framework,   ///< gm, navigation, analytics
    Foundation,  ///< the routine service, connectivity, utilities
    Engine,      ///< platform: application, quality, settings, preference store, web
};

/// Registers a reset for the life of the program: make one a namespace-scope constant.
class ProcessReset {
public:
    ProcessReset(std::string_view name, ResetStage stage, void (*reset)());
    ProcessReset(const ProcessReset&) = delete;
    ProcessReset& operator=(const ProcessReset&) = delete;
};

/// Runs every registered reset (see the order above): a fresh process, over the same files.
void ResetProcessState();

/// The registered resets' names in the order they run.
std::vector<std::string> ProcessResetNames();

}  // namespace Platform
