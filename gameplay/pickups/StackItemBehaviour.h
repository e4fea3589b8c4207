#pragma once
// Stack items (the money the player collects) and the spinning model on them.
//
// An item is a trigger on the level's path with its own SplineFollower (its place on the
// path) and a kinematic Rigidbody (so it feels other triggers). Its life:
//   lying    spinning on the path, not Initialized; touched by the player or by an item of the
//            stack, it joins the stack
//   stacked  Initialized; each physics step its follower stands at the player's distance +
//            index + 1, takes the speed and direction of the player's follower (so the spacing
//            holds between steps too) and its sideways offset eases towards the offset of the
//            follower it trails (the one ahead of it in the snake)
//   spent    through a door: one level for the door's body part, out of the stack, destroyed
//            (its model hops up into the door's label, shrinking, and vanishes)
//   knocked  cut off by a cutter: it flies ahead and sideways, lands within ±2 of where it
//            was (never beyond ±3.75 of the path's centre) and lies spinning again
//
// The trailed follower is held as a Ref<>: when its item is spent or destroyed, this item
// keeps trailing the last offset it read from it.

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"
#include "platform/spline/Spline.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Collider;
}

namespace Brawnfield {

class DoorBehaviour;
class MoneyBehaviour;
class PlayerBehaviour;

class StackItemBehaviour : public Platform::Component {
public:
    /// Extra knock-off speed on top of the speed the item had when it stopped.
    static constexpr float KnockOffSpeed = 10.0f;
    /// Largest sideways step of a knock-off, and the farthest it may land from the centre.
    static constexpr float KnockOffReach = 2.0f;
    static constexpr float KnockOffLimit = 3.75f;
    /// How fast an item's offset follows the one it trails (per second).
    static constexpr float TrailSharpness = 8.5f;
    /// How long a spent item's model takes to hop into its door's label.
    static constexpr float FlySeconds = 0.3f;

    /// True while the item is in the stack.
    bool Initialized() const { return _initialized; }
    bool IsDestroyed() const { return _isDestroyed; }
    int Index() const { return _index; }
    /// The item's own follower. Transient.
    Platform::SplineFollower* SplineController() const { return _splineController.Get(); }
    /// The follower this item trails (null once that one is gone). Transient.
    Platform::SplineFollower* PreviousSplineController() const { return _previousSplineController.Get(); }
    Platform::GameObject* Model() const { return _model.Get(); }
    float CutDuration() const { return _cutDuration; }

    /// Joins the stack at `index`, trailing `previousSplineController`; the spin stops.
    void Initialize(Platform::SplineFollower* previousSplineController, int index);
    /// Leaves the stack where it is: not Initialized, its follower stopped (speed remembered).
    void DisableItself();
    /// DisableItself, then the object is destroyed (at the end of the frame); returns the index.
    int DestroyItself();
    /// The knock-off flight; the item can be collected again once it lands.
    void RandomJump();
    /// Spends the item at `door`: one level of the door's part, out of the stack (the door set
    /// goes when it was the last), and the item destroyed, its model flying into the door.
    void SpendAt(DoorBehaviour& door);

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;
    void OnTriggerEnter(Platform::Collider& other) override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    PlayerBehaviour* FindPlayer();
    /// The stack's place on the path for this item, from the player's distance now.
    void PlaceOnPath();
    void FlyInto(Platform::GameObject& door);

    bool _initialized = false;
    Platform::Ref<Platform::SplineFollower> _splineController;
    Platform::Ref<Platform::GameObject> _model;
    float _cutDuration = 0.6f;
    Platform::Ref<PlayerBehaviour> _player;
    Platform::Ref<Platform::SplineFollower> _previousSplineController;
    float _previousOffset = 0.0f;  // the last offset read from the trailed follower
    Platform::Ref<MoneyBehaviour> _moneyBehaviour;
    int _index = 0;
    bool _isDestroyed = false;
    float _cachedSpeed = 0.0f;
    Platform::TweenHandle _speedTween, _offsetTween, _jumpTween;
};

/// The spinning money model: a tilted turn, once every 2 s, while the item lies on the path.
class MoneyBehaviour : public Platform::Component {
public:
    /// Enables the component and (re)starts the spin: rotation (15, angle, 0), angle 0 → 360.
    void StartRotating();
    /// Stops the spin and turns the model to (0, 90, 0) under its item; disables the component.
    void CloseRotating();
    bool IsRotating() const { return _rotateTween.IsActive(); }

    void Start() override;
    void OnDestroy() override;

private:
    Platform::TweenHandle _rotateTween;
};

}  // namespace Brawnfield
