#pragma once
// The level designer's check: builds a level headless, measures it, counts its pieces by kind
// and names whatever would spoil it in play. `brawnfield --check-levels` runs it over the level
// list; tests run it on small levels of their own.
//
// Errors (a level with one should not ship):
//   - the file cannot be built: a missing template, a field of the wrong type, broken JSON (the
//     loader's message, with the file and the JSON location), or a piece that said so while waking;
//   - the level has no ending (no finish line, no sector end), or pieces lie beyond it;
//   - money the player cannot reach: too far off the centre, over a gap of the road, in a jump's
//     flight, beyond the path's end or the level's end;
//   - an obstacle the body cannot possibly pass given the doors before it (see below);
//   - pieces on top of each other along the path, or an obstacle off the road's centre or across
//     a bend (jump pads and sliders leave a straight gap; walls and finish lines span the road);
//   - a trampoline away from the world's origin (its throw scales its Destination's world
//     position, so anywhere else a weak throw goes towards the origin, not ahead).
// Warnings: money that no door set after it can spend, lines the loader or a piece logged as
// warnings while the level was built.
//
// "Cannot possibly" is judged against the best case the level allows: every reachable money item
// is collected and none is cut; every item is spent at the next door set, split between the
// parts that set can offer as the player likes (a set with more doors than forced parts may
// offer any part); no part grows past 10. A wall needs a head above its durability, a jump pad
// a butt of at least its requirement, a slider legs of at least its level, a weight arms above
// its value. An obstacle fails on its own when even all the money before it cannot grow its
// part far enough, and together with others when the jump pads, sliders and weights up to it
// need more levels between them than the money spent before them can give.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Result.h"

namespace Brawnfield {

class BrawnfieldLevelBehaviour;

struct LevelFinding {
    bool error = true;
    std::string text;
};

struct LevelCheckReport {
    std::string name;  // the name in the level list ("3")
    std::string file;  // its template ("Levels/Level_3")
    bool built = false;
    bool creative = false;
    float pathLength = 0.0f;  // metres of path
    float endsAt = -1.0f;     // where the run ends along the path (finish line or first gate); -1: nowhere
    std::string ending;       // "the finish line", "the finale", or empty
    /// Pieces by kind ("money", "door sets", ...), in a fixed order, kinds with none left out.
    std::vector<std::pair<std::string, int>> pieces;
    std::vector<LevelFinding> findings;

    int Errors() const;
    int Warnings() const;
    /// Seconds from the start to the ending at the player's running speed (no obstacle delays).
    float RunSeconds() const;
};

/// Builds "Levels/Level_" + name under the running engine, inspects it and destroys it (at the
/// end of the frame). Loads the scene pieces a level reaches while it wakes (the door looks, the
/// tutorials) when the engine has none. Needs the game's components registered.
LevelCheckReport CheckLevel(const std::string& name);
/// Inspects a level that is already built (its pieces placed, nothing run yet). `report` keeps
/// what it holds (name, file, findings of the build) and gets the rest.
void InspectLevel(const BrawnfieldLevelBehaviour& level, LevelCheckReport& report);

/// The level list of a scene: the "_levelList" of its InGameController, read from the scene's
/// file without building it.
Platform::Result<std::vector<std::string>> ReadLevelList(std::string_view scenePath);

/// The report as the launcher prints it: a block per level, then one line of totals.
std::string FormatLevelChecks(const std::vector<LevelCheckReport>& reports);

}  // namespace Brawnfield
