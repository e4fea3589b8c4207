#pragma once
// `brawnfield --check-levels`: builds every level of the scene's level list headless, one at a
// time in a world of its own, and prints what each holds and what is wrong with it.

#include "app/Options.h"

namespace Brawnfield::App {

/// Prints the report on stdout; returns the exit code: 0 when no level has an error, 1 when one
/// has, 2 when the level list cannot be read.
int CheckLevels(const Options& options);

}  // namespace Brawnfield::App
