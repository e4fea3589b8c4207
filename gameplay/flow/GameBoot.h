#pragma once
// What every run of the game does once per process: make the game's component types known
// to templates. (Forgetting every facade's state is Platform::ResetProcessState.)

namespace Brawnfield {

/// Registers the engine's, the framework's and the game's components by name, and hooks the
/// framework's screen controllers (update popup, tracking and no-internet overlays) to their events.
void RegisterGameComponents();

}  // namespace Brawnfield
