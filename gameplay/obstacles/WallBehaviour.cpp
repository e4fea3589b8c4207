/*
 * Decides whether a wall breaks or holds when the player runs into it, and plays out either result
 * on its bricks. A touch starts a delayed Judge, which calls DestroyWall for the verdict;
 * DestroyWall passes it to DeployBricks, and Judge then deals with a player whom the wall stopped.
 * Three flags steer this: `_isDestroying` covers the current contact, `_isFirstDamage` the first
 * judgement and `_wallDestroyed` the end. Bricks and wall refer to each other: the wall throws the
 * bricks, and the bricks report the player's touch for the hit particle.
 */
#include "gameplay/obstacles/WallBehaviour.h"

#include <cmath>

#include "gameplay/feedback/GameSounds.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/obstacles/Obstacles.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/animation/ParticleSystem.h"
#include "platform/core/Console.h"
#include "platform/core/Random.h"
#include "platform/core/Resources.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Renderers.h"
#include "screens/panels/InGamePanel.h"

namespace Brawnfield {

using Platform::GameObject;
using Platform::Ref;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

namespace {
constexpr float kJudgeDelay = 0.75f;
constexpr float kExplosionForce = 5.0f;
constexpr float kExplosionRadius = 30.0f;
constexpr float kHitParticleHeight = 1.5f;
constexpr float kSignAboveWall = 0.75f;
}  // namespace

// --- BrickBehaviour ---------------------------------------------------------------------------

void BrickBehaviour::Initialize(WallBehaviour* wall) { _wallBehaviour = wall; }

// Finds the Rigidbody on first use and keeps it, so ThrowMe also works on a brick whose Start has
// not run yet.
Platform::Rigidbody* BrickBehaviour::Body() {
    if (!_rigidbody) _rigidbody = GetComponent<Platform::Rigidbody>();
    return _rigidbody.Get();
}

void BrickBehaviour::Start() { Body(); }

void BrickBehaviour::OnDestroy() { Tweens::Kill(&GetGameObject()); }

void BrickBehaviour::ThrowMe(Vec3 position, float expForce, float expRadius) {
    // Raised first, even if the brick turns out to have no body: from here on its contacts with
    // the player no longer ask the wall for a hit particle.
    _isThrowed = true;
    // The layer changes before the brick starts to move, so the player's limbs cannot knock it
    // about from its first step.
    if (const int layer = IgnorePlayerHitLayer(); layer >= 0) GetGameObject().SetLayer(layer);
    Platform::Rigidbody* body = Body();
    if (!body) {
        Platform::Console::Warning("Brick '" + GetGameObject().Name() + "' has no Rigidbody: it cannot fly");
        return;
    }
    // A kinematic body ignores forces, so it has to be released before the impulse.
    body->SetIsKinematic(false);
    body->AddExplosionForce(expForce, position, expRadius, 0.0f, Platform::ForceMode::Impulse);
}

void BrickBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (_isThrowed || !other.CompareTag("Player")) return;
    if (WallBehaviour* wall = _wallBehaviour.Get()) wall->PlayHitParticle(other.GetTransform().Position());
}

// --- WallBehaviour ----------------------------------------------------------------------------

void WallBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_wallWidth", _wallWidth);
    f.Field("_wallHeight", _wallHeight);
    f.Field("_wallDurability", _wallDurability);
    f.Field("_brickWidth", _brickWidth);
    f.Field("_brickHeight", _brickHeight);
    f.Field("_brickLifetime", _brickLifetime);
    f.Field("_brickTemplate", _brickTemplate);
    f.Field("_brickParent", _brickParent);
    f.Field("_brickColors", _brickColors);
    f.Field("_durabilitySign", _durabilitySign);
}

void WallBehaviour::Start() {
    _hitParticle = GetComponentInChildren<Platform::ParticleSystem>(true);
    // The list is rebuilt from the children, so bricks already laid by CreateBricks are not
    // entered twice.
    _bricks.clear();
    for (BrickBehaviour* brick : GetGameObject().GetComponentsInChildren<BrickBehaviour>(true)) {
        brick->Initialize(this);
        _bricks.emplace_back(brick);
    }
    ShowDurability();
}

void WallBehaviour::ShowDurability() {
    GameObject* sign = _durabilitySign.Get();
    if (!sign) return;
    Vec3 at = sign->GetTransform().LocalPosition();
    // Only the height is set, 0.75 above the wall's top in local units; the sign keeps its x and
    // z.
    at.y = _wallHeight + kSignAboveWall;
    sign->GetTransform().SetLocalPosition(at);
    // Breaking needs a head level strictly above the durability, hence the + 1: durability 4 shows
    // %50.
    ShowRequirement(sign, "HEAD", _wallDurability + 1);  // above the durability breaks it
}

void WallBehaviour::OnDestroy() {
    Tweens::Kill(&GetGameObject());
    _destroyTween.Kill();
    _destroyTween2.Kill();
    // The bricks are destroyed one by one because `_brickParent` can be set to an object that is
    // not under the wall.
    for (const Ref<BrickBehaviour>& brick : _bricks)
        if (BrickBehaviour* b = brick.Get()) Platform::Destroy(&b->GetGameObject());
    _bricks.clear();
}

void WallBehaviour::OnTriggerEnter(Platform::Collider& other) {
    // `_isDestroying` lets one contact be judged once, however many trigger events it brings, and
    // `_wallDestroyed` ends judging for good.
    if (!other.CompareTag("Player") || _wallDestroyed || _isDestroying) return;
    const LevelContext context = LevelContext::Find("Wall '" + GetGameObject().Name() + "'");
    if (!context.HasAll()) return;
    // Read at the touch and carried to Judge, so head levels won or lost during the delay do not
    // change the verdict.
    const int headLevel = context.body->HeadLevel();
    context.player->CallWallHitAnimation();
    _isDestroying = true;
    const Ref<WallBehaviour> self(this);
    // Leaving the trigger does not cancel a waiting judgement. A new touch within the delay
    // replaces it, so one verdict falls instead of two.
    _destroyTween2.Kill();
    _destroyTween2 = Tweens::DelayedCall(kJudgeDelay, [self, headLevel] {
                         if (WallBehaviour* wall = self.Get()) wall->Judge(headLevel);
                     }).SetTarget(this);
}

void WallBehaviour::OnTriggerExit(Platform::Collider& other) {
    // Leaving ends the contact, which lets a player who was thrown back touch a wall that held and
    // be judged again.
    if (other.CompareTag("Player")) _isDestroying = false;
}

void WallBehaviour::Judge(int headLevel) {
    // Has to be read before DestroyWall, which clears the flag.
    const bool firstContact = _isFirstDamage;
    _wallDestroyed = DestroyWall(headLevel);
    if (_wallDestroyed) {
        // Smashed by the head at once (a wall broken on the way back after holding is no feat).
        if (firstContact) InGamePanel::Praise();
        return;  // the player runs on through the flying bricks
    }
    const LevelContext context = LevelContext::Find("Wall '" + GetGameObject().Name() + "'");
    if (!context.level || !context.player) return;
    // In creative mode a wall that holds ends the run at once as a failure, with a ragdoll instead
    // of the throw back.
    if (context.level->IsCreativeMode()) {
        context.player->EnableRagdoll(true, false);
        context.level->Complete(false, 0.0f);
        return;
    }
    context.player->CallFallingAnimation();
    float throwSpeed = 20.0f;
    // Only a head level below the durability ends the finale here, as a success and with a gentler
    // throw. With durability 4, level 3 ends it; level 4 does not break the wall either, but the
    // player is thrown back at 20 and may run at it again.
    if (context.level->IsEndGameStarted && headLevel < _wallDurability) {
        context.level->Complete(true, 0.0f);
        throwSpeed = 5.0f;
    }
    context.player->ThrowMe(throwSpeed);
}

// Returns whether the wall breaks. Only the first judgement compares levels; a wall that held once
// gives way at the next one, whatever the head level. With durability 4, a first hit at level 5
// breaks it, while one at level 4 leaves it standing until the second hit.
bool WallBehaviour::DestroyWall(int takenDamage) {
    bool fullDeploy = true;
    if (_isFirstDamage) {
        _isFirstDamage = false;
        fullDeploy = _wallDurability < takenDamage;
    }
    const LevelContext context = LevelContext::Find("Wall '" + GetGameObject().Name() + "'");
    // In the finale each judgement costs head levels, whether the wall breaks or holds: durability
    // 4 takes 12.
    if (context.IsEndGameStarted() && context.body) context.body->UpgradeHead(-3 * _wallDurability);
    DeployBricks(fullDeploy);
    return fullDeploy;
}

void WallBehaviour::DeployBricks(bool fullDeploy) {
    GameSounds::Play(fullDeploy ? Cue::WallBreak : Cue::WallHold);
    if (fullDeploy) {
        const LevelContext context = LevelContext::Find("Wall '" + GetGameObject().Name() + "'");
        // The blast starts at the player, so the bricks fly away from it; without a player it
        // starts at the wall's own position.
        const Vec3 from =
            context.player ? context.player->GetTransform().Position() : GetTransform().Position();
        for (const Ref<BrickBehaviour>& brick : _bricks)
            if (BrickBehaviour* b = brick.Get()) b->ThrowMe(from, kExplosionForce, kExplosionRadius);
        // The sign goes with the wall.
        if (GameObject* sign = _durabilitySign.Get())
            Tweens::Scale(sign->GetTransform(), 0.0f, 0.2f).SetEase(Platform::Ease::InBack);
        const Ref<WallBehaviour> self(this);
        _destroyTween.Kill();
        // Clears away the bricks after their lifetime but leaves the wall object in place.
        // Emptying the list keeps OnDestroy from going over them again.
        _destroyTween = Tweens::DelayedCall(_brickLifetime, [self] {
                            WallBehaviour* wall = self.Get();
                            if (!wall) return;
                            for (const Ref<BrickBehaviour>& brick : wall->_bricks)
                                if (BrickBehaviour* b = brick.Get()) Platform::Destroy(&b->GetGameObject());
                            wall->_bricks.clear();
                        }).SetTarget(this);
        return;
    }

    // The shake: a punch to the world's left, the bricks twisting a little as it starts.
    Platform::Transform& wall = GetTransform();
    // Stops tweens already running on the wall, so that no other movement mixes with the punch and
    // its rest position.
    Tweens::Kill(wall);
    const Vec3 restPosition = wall.Position();
    const Ref<WallBehaviour> self(this);
    Tweens::PunchWorldPosition(wall, Vec3(-1.0f, 0.0f, 0.0f), 0.2f, 10, 1.0f)
        .OnStart([self] {
            WallBehaviour* w = self.Get();
            if (!w) return;
            for (const Ref<BrickBehaviour>& brick : w->_bricks) {
                BrickBehaviour* b = brick.Get();
                if (!b) continue;
                // Each brick gets its own yaw of up to 5 degrees either way, which leaves a held
                // wall looking slightly disordered.
                const float yaw = Platform::Random::Range(-5.0f, 5.0f);
                Tweens::LocalRotate(b->GetTransform(), Vec3(0.0f, yaw, 0.0f), 0.1f);
            }
        })
        .OnComplete([self, restPosition] {
            // Puts the wall back exactly where it stood, whatever small offset the punch may
            // leave.
            if (WallBehaviour* w = self.Get()) w->GetTransform().SetPosition(restPosition);
        });
}

void WallBehaviour::PlayHitParticle(Vec3 position) {
    Platform::ParticleSystem* particle = _hitParticle.Get();
    // Several bricks can report the same impact. The first one places and starts the burst, and
    // the others are ignored while it plays.
    if (!particle || particle->IsPlaying()) return;
    particle->GetTransform().SetPosition(position + Vec3(0.0f, kHitParticleHeight, 0.0f));
    particle->Play();
}

// Lays the wall along the world's z axis from the wall's position, row by row upwards, and turns
// the finished whole at the end. Each brick is entered in `_bricks` and given its wall, so it can
// be thrown and can report touches at once.
void WallBehaviour::CreateBricks() {
    // Bricks already known are kept; laying again would put a second set inside the first.
    if (!_bricks.empty()) return;
    if (!_brickTemplate) {
        Platform::Console::Error("Wall '" + GetGameObject().Name() + "' has no \"_brickTemplate\" to lay");
        return;
    }
    // Both sizes are divisors below. The negated form also refuses NaN, which a plain `<= 0` test
    // would let through.
    if (!(_brickWidth > 0.0f) || !(_brickHeight > 0.0f)) {
        Platform::Console::Error("Wall '" + GetGameObject().Name() +
                                 "': \"_brickWidth\" and \"_brickHeight\" must be above 0");
        return;
    }
    Platform::Transform& wall = GetTransform();
    if (!_brickParent) {
        GameObject* parent = GameObject::Create("Bricks", &GetGameObject());
        parent->GetTransform().SetPosition(wall.Position());
        // World rotation is cleared because the wall's own turn is added after laying; inheriting
        // it as well would apply it twice.
        parent->GetTransform().SetRotation(Platform::QuatIdentity);
        _brickParent = parent;
    }
    GameObject* parent = _brickParent.Get();
    const Vec3 origin = wall.Position();
    // Counted before converting: a wall of 1e30 bricks must neither reach the integer
    // conversion nor be laid.
    const double perRowWanted = std::max(0.0, std::floor(static_cast<double>(_wallWidth) / _brickWidth));
    const double rowsWanted = std::max(0.0, std::floor(static_cast<double>(_wallHeight) / _brickHeight));
    // Counts every row as a long one, so it may slightly overestimate: 4 per row and 3 rows are
    // tested as 15, though 5 + 4 + 5 = 14 are laid. The negated comparison also refuses a NaN
    // product, as from an infinite width with no rows.
    if (!((perRowWanted + 1.0) * rowsWanted <=
          static_cast<double>(Platform::Resources::MaxObjectsPerBuild))) {
        Platform::Resources::RefuseBuild("Wall '" + GetGameObject().Name() +
                                         "' would lay more bricks than a level may hold");
        return;
    }
    const int perRow = static_cast<int>(perRowWanted);
    const int rows = static_cast<int>(rowsWanted);
    for (int row = 0; row < rows; ++row) {
        const bool even = row % 2 == 0;
        // Even rows need one piece more, because two of their pieces are halves.
        const int count = even ? perRow + 1 : perRow;
        for (int column = 0; column < count; ++column) {
            auto built = _brickTemplate.Instantiate(parent);
            if (!built) return;  // the template's error is logged
            GameObject* made = *built;
            Platform::Transform& t = made->GetTransform();
            t.SetPosition(origin);
            t.SetRotation(Platform::QuatIdentity);
            float z = origin.z;
            // Running bond: even rows start half a brick early, with half bricks at both ends.
            if (even) {
                const bool end = column == 0 || column == count - 1;
                if (end) {
                    Vec3 scale = t.LocalScale();
                    scale.z *= 0.5f;
                    t.SetLocalScale(scale);
                    z += 0.25f;
                }
                // With _brickWidth 1 and 4 per row, an even row's centres lie at −0.25, 0.5, 1.5,
                // 2.5 and 3.25 from the origin, and an odd row's at 0, 1, 2 and 3. The joints are
                // thus offset by half a brick while both rows end flush.
                z -= 0.5f;
                if (column == count - 1) z -= 0.5f;
            }
            t.SetPosition(Vec3(origin.x, origin.y + _brickHeight * static_cast<float>(row),
                               z + _brickWidth * static_cast<float>(column)));
            if (!_brickColors.empty()) {
                const int pick = Platform::Random::Range(0, static_cast<int>(_brickColors.size()));
                if (auto* renderer = made->GetComponent<Platform::MeshRenderer>())
                    renderer->SetSharedMaterial(_brickColors[static_cast<size_t>(pick)]);
            }
            // A brick without this component could be neither thrown nor cleared away later, so
            // the piece just made is removed and laying stops.
            BrickBehaviour* brick = made->GetComponent<BrickBehaviour>();
            if (!brick) {
                Platform::Console::Error("Wall '" + GetGameObject().Name() + "': the brick template '" +
                                         _brickTemplate.path + "' has no BrickBehaviour");
                Platform::Destroy(made);
                return;
            }
            brick->Initialize(this);
            _bricks.emplace_back(brick);
        }
    }
    Platform::Transform& p = parent->GetTransform();
    // Turning the parent last lets the loop place bricks along plain world axes. The wall's angles
    // are added to those the parent already has, so a given `_brickParent` keeps its own turn.
    p.SetEulerAngles(p.EulerAngles() + wall.EulerAngles());
}

}  // namespace Brawnfield
