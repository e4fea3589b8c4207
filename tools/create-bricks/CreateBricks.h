#pragma once
// The brick-laying step of level authoring: every wall (WallBehaviour) of a level or prefab file
// that has no bricks yet gets a running-bond wall from WallBehaviour::CreateBricks, written into
// the file as a "Bricks" child of the wall's node, one brick template instance per brick (its
// place, size and colour). Walls that have bricks are left as they are, so running it again
// changes nothing. The rest of the file keeps its content and key order.
//
// The walls must be nodes of the file itself (not parts of a template it uses), reachable by
// names that are unique among their siblings, and must not name a "_brickParent" of their own.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/core/Result.h"

namespace Brawnfield::Tools {

struct BrickLayout {
    int walls = 0;   // walls that got bricks
    int bricks = 0;  // bricks laid in all
};

/// Lays the bricks of `file` (JSON under or outside the resources folder) and rewrites it when
/// anything was laid. Needs a running engine with the game's components registered. `seed`
/// picks the bricks' colours, so the same seed writes the same file.
Platform::Result<BrickLayout> CreateBricksInFile(const std::filesystem::path& file, uint64_t seed);

}  // namespace Brawnfield::Tools
