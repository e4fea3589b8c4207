#pragma once
// A bot that plays through the real input path: it presses, drags and releases the simulated
// pointer (platform/input), so every touch goes through the UI event system and the
// InputController as a finger's would. For the launcher's --autoplay and for tests.
//
// Per level: once a new level is loaded and the touch catcher is the top-most UI under the
// bot's finger, it touches (the run starts), wiggles past the drag thresholds (the drag
// tutorial ends), then drags so that the player's target offset follows ChooseOffset (the
// path's centre by default). When the finger would leave the screen it lifts and touches
// again. It lets go when the level ends and touches again when the next one starts. On the
// game-over panel it taps the claim button once it can be pressed, and it closes an overlay
// that offers a close button (the no-internet overlay's "play offline"), as a player would.
//
// Where it steers (SteerTarget, unless ChooseOffset says otherwise): towards the nearest money
// lying ahead within reach, unless it lies so close to the next door set that the stack could
// not line up behind a door after it, or a cutter is about to sweep through the stack (then to
// the side the blade will not be on); otherwise, with items in the stack, through the door
// ChooseDoor picks for the next set; otherwise the path's centre. While the player does not
// steer (at a finale's gate, on a slider, thrown back) the finger stays where it is.
//
// Doors are chosen for the obstacles ahead (NeedsAhead): the part the walls, jump pads, sliders
// and weights before the next door set need most (that set can feed the ones after it), or,
// when none of those falls short, the part the obstacles still to come need most; a set with only the finale
// after it (OnlyFinaleAhead) takes ChooseFinaleDoor's part instead, since the finale draws its obstacles at
// random. Skill below 1 makes it err: at each door set and each cutter it plays its worst with probability 1
// - Skill (drawn from its own generator, seeded with Seed), so at 0 it grows what nothing needs and loses
// where a body part decides.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "gameplay/player/BodyType.h"

#include "platform/core/ChildComponents.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {
class Button;
class Spline;
}  // namespace Platform

namespace Brawnfield {

class BrawnfieldLevelBehaviour;
class CutterObstacleBehaviour;
class DoorBehaviour;
class DoorController;
class PlayerBehaviour;
class PlayerUpgradeBehaviour;
class StackItemBehaviour;

/// Levels of each body part (indexed by BodyType) that the obstacles ahead need; `losing`
/// counts only the obstacles that end the level when the part falls short (not walls, but for
/// creative mode's).
struct BodyNeeds {
    int levels[4] = {0, 0, 0, 0};
    int losing[4] = {0, 0, 0, 0};
    int Of(BodyType type) const { return levels[static_cast<int>(type)]; }
    int LosingOf(BodyType type) const { return losing[static_cast<int>(type)]; }
    void Need(BodyType type, int level, bool losesTheLevel);
};

class AutoPlayer : public Platform::Component {
public:
    /// Where to steer: a sideways offset from the path's centre (clamped by the player).
    /// Null: SteerTarget.
    std::function<float(const PlayerBehaviour&)> ChooseOffset;

    /// The door of `doors` to spend the stack on: among the parts the level forces on the set
    /// (all of its doors when it forces none), the part with the lowest level; on a tie the
    /// door further left. Null when the set has no doors.
    /// With `needs`: the door whose part falls furthest short of what the obstacles that would
    /// end the level need, then of what the others need (the rule above among equals, and alone
    /// when nothing falls short). With `err`, the worst door instead: the one that helps least.
    static DoorBehaviour* ChooseDoor(const DoorController& doors, const PlayerUpgradeBehaviour& body,
                                     const BodyNeeds* needs = nullptr, bool err = false);
    /// What the obstacles of `level` lying on `path` beyond `from` and short of `until` (distances
    /// along it) and not yet passed need: a wall its durability + 1 head levels, a jump pad its
    /// requirement (rounded up) in butt, a slider its level in legs, a weight its value + 1 in arms.
    static BodyNeeds NeedsAhead(const BrawnfieldLevelBehaviour& level, const Platform::Spline& path,
                                float from, float until = std::numeric_limits<float>::infinity());
    /// The door of `doors` to spend the stack on when only the finale lies after the set: the
    /// offered part with the lowest level, forced or not (its gates test the part of an obstacle
    /// drawn at random, so even growth passes the most); on a tie the door further left. With
    /// `err`, the part with the highest level. Null without doors.
    static DoorBehaviour* ChooseFinaleDoor(const DoorController& doors, const PlayerUpgradeBehaviour& body,
                                           bool err = false);
    /// Whether the next thing past `distance` along `path` that tests the body is the finale's
    /// first gate (a level that ends at a finish line never has only the finale ahead).
    static bool OnlyFinaleAhead(const BrawnfieldLevelBehaviour& level, const Platform::Spline& path,
                                float distance);
    /// The door the bot takes at `doors`, `doorsAt` along `path` (see the header comment): the
    /// finale's choice when only the finale follows, else ChooseDoor for the obstacles before the
    /// next set when one of them falls short, else for all the obstacles ahead.
    static DoorBehaviour* PickDoor(const BrawnfieldLevelBehaviour& level, const Platform::Spline& path,
                                   const DoorController& doors, float doorsAt,
                                   const PlayerUpgradeBehaviour& body, bool err = false);
    /// The offset the bot steers to by itself (see the header comment). The door for a set follows
    /// the body until the stack's front is a few metres short of the set, then stays the bot's
    /// door for that set (levels change while the stack is spent).
    float SteerTarget(const PlayerBehaviour& player);
    /// Seconds (real time) between a level appearing and the first touch.
    float TouchDelay = 0.3f;
    /// Largest finger move per frame, in pixels.
    float MaxStepPixels = 40.0f;
    /// How well it plays, 0..1 (see the header comment).
    float Skill = 1.0f;
    /// Seed of its own generator (its mistakes never change the game's random sequence).
    uint64_t Seed = 1;

    /// Touches made so far (first touches and re-touches).
    int Touches() const { return _touches; }
    bool FingerDown() const { return _fingerDown; }

    void Update() override;
    void OnDisable() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    enum class Phase { Waiting, Arming, Steering };
    bool CatcherIsOnTop(Platform::Vec2 point) const;
    /// Taps a button once it is the top-most UI under its centre: down now, up next frame.
    bool TryTap(Platform::Button* button);
    /// Taps the game-over panel's claim button when it is shown and pressable.
    bool TryClaim();
    /// Taps the close button of the shown overlay, when it has one on screen.
    bool TryCloseOverlay();
    bool TryTouch();
    /// True with probability 1 - Skill.
    bool Errs();
    /// The side to hold while a cutter ahead sweeps through the stack; nothing when none is near.
    std::optional<float> DodgeCutter(const PlayerBehaviour& player, const Platform::Spline& path,
                                     float front);
    void MoveTo(Platform::Vec2 position);
    void Release();

    // What it looks at every frame, looked up again only when the scene changes.
    Platform::ChildComponents<DoorController> _doorSets;
    Platform::ChildComponents<StackItemBehaviour> _pickups;
    Platform::ChildComponents<CutterObstacleBehaviour> _cutters;
    Platform::Ref<BrawnfieldLevelBehaviour> _level;
    Platform::Ref<DoorController> _chosenSet;
    Platform::Ref<DoorBehaviour> _chosenDoor;
    bool _chosenErr = false;  // whether the bot errs at the set it is heading for (drawn once per set)
    Platform::Ref<CutterObstacleBehaviour> _watchedCutter;
    float _lastSawLocalX = 0.0f;
    bool _dodging = false;
    uint64_t _random = 0;
    Phase _phase = Phase::Waiting;
    float _waited = 0.0f;
    int _armStep = 0;
    Platform::Vec2 _finger{0.0f};
    bool _fingerDown = false;
    int _touches = 0;
    bool _tapFingerDown = false;
    Platform::Vec2 _tapPoint{0.0f};
};

}  // namespace Brawnfield
