/*
 * Moves a money item through its life: lying free, riding in the stack, then knocked off or spent.
 * Initialize starts the ride, and FixedUpdate then sets the item's place and sideways offset each
 * physics step. A knock-off runs DisableItself and then RandomJump, after which the item can be
 * collected again; spending at a door destroys it while its model flies on alone. The _initialized
 * flag separates riding from free items, so only riding ones collect others or pay at doors. The
 * spin of the model runs while the item lies free and is stopped for the ride.
 */
#include "gameplay/pickups/StackItemBehaviour.h"

#include <algorithm>

#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/doors/DoorController.h"
#include "gameplay/feedback/GameSounds.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Console.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/physics/Collider.h"
#include "platform/spline/Spline.h"
#include "screens/panels/InGamePanel.h"

namespace Brawnfield {

using Platform::GameObject;
using Platform::Ref;
using Platform::SplineFollower;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

void StackItemBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("Model", _model);
    f.Field("_cutDuration", _cutDuration);
}

void StackItemBehaviour::Awake() {
    _splineController = GetComponent<SplineFollower>();
    // The model is searched first; the whole item is the fallback when it is unset or holds no
    // money component.
    if (GameObject* model = _model.Get())
        _moneyBehaviour = model->GetComponentInChildren<MoneyBehaviour>(true);
    if (!_moneyBehaviour) _moneyBehaviour = GetComponentInChildren<MoneyBehaviour>(true);
    if (!_splineController)
        Platform::Console::Error("Stack item '" + GetGameObject().Name() +
                                 "' has no SplineFollower: it cannot ride in the stack");
}

void StackItemBehaviour::Start() { FindPlayer(); }

PlayerBehaviour* StackItemBehaviour::FindPlayer() {
    // Looked up on demand, so a call made before a level exists simply tries again next time.
    if (!_player)
        if (BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance()) _player = level->Player;
    return _player.Get();
}

void StackItemBehaviour::Initialize(SplineFollower* previousSplineController, int index) {
    _previousSplineController = previousSplineController;
    // Copied at once so that there is an offset to steer towards even if the leader disappears
    // before the first step; with no leader it is the path's centre, 0.
    _previousOffset = previousSplineController ? previousSplineController->OffsetRadius() : 0.0f;
    _index = index;
    _initialized = true;
    // An item knocked off moments ago may still be flying: it joins where it is now.
    _speedTween.Kill();
    _offsetTween.Kill();
    _jumpTween.Kill(true);
    // Comes after the jump tween is ended, because that tween's completion starts the spin, which
    // a riding item must not keep.
    if (MoneyBehaviour* money = _moneyBehaviour.Get()) money->CloseRotating();
    SplineFollower* own = _splineController.Get();
    PlayerBehaviour* player = FindPlayer();
    // Only an item without a path takes the player's; one that has a path keeps it.
    if (own && !own->GetSpline() && player && player->SplineController())
        own->SetSpline(player->SplineController()->GetSpline());
    if (own) own->SetSpeed(0.0f);
}

void StackItemBehaviour::DisableItself() {
    _initialized = false;
    if (SplineFollower* own = _splineController.Get()) {
        // Saved before the speed is zeroed, since RandomJump slows down from this value.
        _cachedSpeed = own->Speed();
        own->SetSpeed(0.0f);
        own->SetDirection(Platform::FollowDirection::Forward);
        own->SetIgnoreDirection(false);
    }
}

int StackItemBehaviour::DestroyItself() {
    DisableItself();
    // Shuts out further contacts: both OnTriggerEnter and SpendAt turn back once this is set.
    _isDestroyed = true;
    Platform::Destroy(&GetGameObject());
    return _index;
}

void StackItemBehaviour::PlaceOnPath() {
    SplineFollower* own = _splineController.Get();
    PlayerBehaviour* player = _player.Get();
    if (!own || !player) return;
    // Placed afresh from the player's distance, so small speed errors never add up: with the
    // player at 20, the item of index 3 goes to 24.
    own->SetPosition(player->GetCurrentPosition() + static_cast<float>(_index + 1));
}

void StackItemBehaviour::FixedUpdate() {
    if (!_initialized) return;
    SplineFollower* own = _splineController.Get();
    if (!own) return;
    // Moving as the player moves keeps the spacing in the frames between physics steps too.
    if (const SplineFollower* lead = _player ? _player->SplineController() : nullptr) {
        // A player off its path (in a jump's flight) does not move along it.
        own->SetSpeed(lead->GetSpline() && lead->Enabled() ? lead->Speed() : 0.0f);
        own->SetDirection(lead->Direction());
        own->SetIgnoreDirection(lead->IgnoreDirection());
    }
    PlaceOnPath();
    // A trailed item that is gone leaves its last offset to follow.
    if (const SplineFollower* previous = _previousSplineController.Get())
        _previousOffset = previous->OffsetRadius();
    // The clamp keeps a long step from overshooting the leader. If t came to 0.2, an item at 0
    // trailing an offset of 2 would move to 0.4, then 0.72.
    const float t = Platform::Clamp01(Platform::Time::FixedDeltaTime() * TrailSharpness);
    own->SetOffsetRadius(Platform::Lerp(own->OffsetRadius(), _previousOffset, t));
}

void StackItemBehaviour::RandomJump() {
    SplineFollower* own = _splineController.Get();
    if (!own) return;
    const float offset = own->OffsetRadius();
    // Clamped after the random pick, so the item comes to rest within KnockOffLimit of the centre
    // even if it was riding near the edge.
    const float target = std::clamp(Platform::Random::Range(offset - KnockOffReach, offset + KnockOffReach),
                                    -KnockOffLimit, KnockOffLimit);
    const Ref<SplineFollower> follower(own);
    _speedTween.Kill();
    // The speed runs down to 0 over the same time as the sideways slide, so both end together. The
    // tween is bound to this item so that OnDestroy can end it.
    _speedTween = Tweens::Float(_cachedSpeed + KnockOffSpeed, 0.0f, _cutDuration, [follower](float v) {
                      if (SplineFollower* f = follower.Get()) f->SetSpeed(v);
                  }).SetTarget(this);
    _offsetTween.Kill();
    _offsetTween = Tweens::Float(offset, target, _cutDuration, [follower](float v) {
                       if (SplineFollower* f = follower.Get()) f->SetOffsetRadius(v);
                   }).SetTarget(this);
    GameObject* model = _model.Get();
    // Without a model the item still slides aside; only the hop and the return of the spin are
    // skipped.
    if (!model) return;
    Platform::Transform& t = model->GetTransform();
    const Ref<MoneyBehaviour> money(_moneyBehaviour);
    _jumpTween.Kill();
    // The jump ends at the local position it began from, so the model hops in place while its item
    // slides. The spin waits for the landing.
    _jumpTween = Tweens::LocalJump(t, t.LocalPosition(), 1.0f, 1, _cutDuration).OnComplete([money] {
        if (MoneyBehaviour* m = money.Get()) m->StartRotating();
    });
}

void StackItemBehaviour::SpendAt(DoorBehaviour& door) {
    if (!_initialized || _isDestroyed) return;
    PlayerBehaviour* player = FindPlayer();
    if (!player) return;
    GameSounds::Play(Cue::DoorSpend);
    if (PlayerUpgradeBehaviour* upgrade = player->Upgrade.Get()) upgrade->Upgrade(door.GetBodyType());
    DoorController* doors = door.DoorsControl();
    // Noted before the check for a single part below, so that the last item is counted too.
    if (doors) doors->NoteSpent(door.GetBodyType());
    if (StackController* stack = player->StackController.Get()) {
        // The item leaves the list before the count is read; otherwise the last one would never
        // leave it empty and the doors would stay.
        stack->Remove(this);
        if (stack->Count() == 0 && doors && !doors->IsShrinking()) {
            // The whole stack poured into one part is worth a word.
            if (doors->SpentOnOnePart()) InGamePanel::Praise();
            doors->DestroyDoors();
        }
    }
    // The model must change parent before the item is destroyed, or it would go with it.
    FlyInto(door.GetGameObject());
    DestroyItself();
}

void StackItemBehaviour::FlyInto(GameObject& door) {
    GameObject* model = _model.Get();
    if (!model) return;
    // The item goes now; its model lives on for a moment, hopping up into the door's label
    // (and going with the door if the set goes first).
    Platform::Transform& t = model->GetTransform();
    t.SetParent(&door, true);
    // Ends tweens already running on the model, such as a hop, before the new flight takes over
    // its position and scale.
    Tweens::Kill(t);
    // The target lies 2.4 above the door's origin: a door at height 0.5 gives 2.9.
    const Vec3 label = door.GetTransform().Position() + Vec3(0.0f, 2.4f, 0.0f);
    // The callback holds the model and not this item, which is gone before the flight ends.
    const Ref<GameObject> flying(model);
    Tweens::Jump(t, label, 0.8f, 1, FlySeconds).OnComplete([flying] { Platform::Destroy(flying.Get()); });
    Tweens::Scale(t, t.LocalScale() * 0.35f, FlySeconds).SetEase(Platform::Ease::InQuad);
}

void StackItemBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (!_initialized || _isDestroyed) return;
    GameObject& touched = other.GetGameObject();
    if (touched.CompareTag("Collectible")) {
        StackItemBehaviour* item = touched.GetComponent<StackItemBehaviour>();
        PlayerBehaviour* player = FindPlayer();
        // Skips an item that already rides or is on its way out, so touching neighbours in the
        // stack changes nothing.
        if (item && !item->Initialized() && !item->IsDestroyed() && player)
            if (StackController* stack = player->StackController.Get()) stack->Add(item);
    }
    if (DoorBehaviour* door = touched.GetComponent<DoorBehaviour>()) SpendAt(*door);
}

// Ends the speed and offset tweens, which RandomJump bound to this item.
void StackItemBehaviour::OnDestroy() { Tweens::Kill(this); }

// --- MoneyBehaviour ----------------------------------------------------------------------------

void MoneyBehaviour::Start() { StartRotating(); }

void MoneyBehaviour::StartRotating() {
    SetEnabled(true);
    _rotateTween.Kill();
    const Ref<GameObject> model(&GetGameObject());
    // One turn takes 2 s, or 180 degrees a second. Restarting at 0 shows no jump, because 360
    // degrees is the same pose.
    _rotateTween = Tweens::Float(0.0f, 360.0f, 2.0f,
                                 [model](float angle) {
                                     if (GameObject* m = model.Get())
                                         m->GetTransform().SetEulerAngles({15.0f, angle, 0.0f});
                                 })
                       .SetEase(Platform::Ease::Linear)
                       .SetLoops(-1, Platform::LoopType::Restart)
                       .SetTarget(&GetGameObject());
}

void MoneyBehaviour::CloseRotating() {
    // The spin ends first, or its next update would overwrite the fixed pose. That pose is local,
    // so it turns with the parent, unlike the spin's angles.
    _rotateTween.Kill();
    GetTransform().SetLocalEulerAngles({0.0f, 90.0f, 0.0f});
    SetEnabled(false);
}

// The spin loops without end, so it has to be stopped here.
void MoneyBehaviour::OnDestroy() { _rotateTween.Kill(); }

}  // namespace Brawnfield
