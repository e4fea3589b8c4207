#pragma once
// What every run of the game does once per process: make the game's component types known
// to templates, and (for tests and simulated relaunches) forget every facade's state.

namespace Brawnfield {

/// Registers the engine's, the framework's and the game's components by name, and hooks the
/// framework's screen controllers (update popup, tracking and no-internet overlays) to their events.
void RegisterGameComponents();
/// Resets the process-wide state of every facade the game uses, as a fresh process has it.
void ResetGameProcessState();

}  // namespace Brawnfield
