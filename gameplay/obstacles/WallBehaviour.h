#pragma once
// Brick walls across the path, broken with the head.
//
// A contact (the player entering the wall's trigger) reads the head level at once, plays the
// hit animation and judges 0.75 s later (real time):
//  - the first contact breaks the wall only when the head level is above the durability
//    (equal holds); every later contact breaks it whatever the head;
//  - a broken wall throws every brick from the player's position (an explosion impulse); the
//    bricks move to the layer "Ignore Player Hit", fly, tumble, fall and are removed after
//    `_brickLifetime` seconds (real time);
//  - a wall that holds shakes; the player falls and is thrown back (speed 20). In creative mode
//    it goes limp instead and the level fails. In the finale a wall that holds ends the level as
//    a success (thrown back at speed 5), and every judged contact costs 3 × durability head levels.
// Leaving the trigger allows the next contact. Bricks stand kinematic until they are thrown.
//
// The trigger on the wall's object is where a contact begins, and the player keeps running
// while it is judged: the prefab's is a thin slab 4 m before the bricks, so the player reaches
// them as the judgement falls. Thrown back, the player crosses the slab again, and that is the
// second contact.
//
// The wall's bricks are level data: CreateBricks lays out a running-bond wall while a level is
// authored (tools/create-bricks writes the result into the level file); the game only gathers the
// bricks it finds under the wall when it starts.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Material;
class ParticleSystem;
class Rigidbody;
}  // namespace Platform

namespace Brawnfield {

class WallBehaviour;

class BrickBehaviour : public Platform::Component {
public:
    void Initialize(WallBehaviour* wall);
    /// Blows the brick away from `position`: it turns dynamic, joins the layer "Ignore Player
    /// Hit" and takes an explosion impulse of `expForce` falling to nothing at `expRadius`.
    void ThrowMe(Platform::Vec3 position, float expForce, float expRadius);
    bool IsThrowed() const { return _isThrowed; }
    /// The wall it belongs to, or null. Transient.
    WallBehaviour* Wall() const { return _wallBehaviour.Get(); }
    /// Its own body (taken when it starts, or on first need). Transient.
    Platform::Rigidbody* Body();

    void Start() override;
    void OnDestroy() override;
    void OnTriggerEnter(Platform::Collider& other) override;

private:
    Platform::Ref<Platform::Rigidbody> _rigidbody;
    Platform::Ref<WallBehaviour> _wallBehaviour;
    bool _isThrowed = false;
};

class WallBehaviour : public Platform::Component {
public:
    /// Judges a contact made with head level `takenDamage`; true when the wall is blown away.
    /// In the finale it costs 3 × durability head levels whatever the outcome.
    bool DestroyWall(int takenDamage);
    /// Blows the bricks away (true) or shakes the wall (false).
    void DeployBricks(bool fullDeploy);
    /// Plays the hit effect 1.5 above `position`, unless it is missing or already playing.
    void PlayHitParticle(Platform::Vec3 position);
    /// Lays out a running-bond wall of `_wallWidth` × `_wallHeight` from `_brickTemplate` under
    /// the brick parent (made as a child "Bricks", unrotated in the world, when none is set).
    /// Does nothing while the wall has bricks. An authoring step: the game never calls it.
    void CreateBricks();

    int WallDurability() const { return _wallDurability; }
    bool WallDestroyed() const { return _wallDestroyed; }
    bool IsDestroying() const { return _isDestroying; }
    bool IsFirstDamage() const { return _isFirstDamage; }
    /// The bricks still belonging to the wall (emptied when blown-away bricks are removed).
    const std::vector<Platform::Ref<BrickBehaviour>>& Bricks() const { return _bricks; }
    /// The parent of generated bricks, or null. Transient.
    Platform::GameObject* BrickParent() const { return _brickParent.Get(); }
    const Platform::TemplateRef& BrickTemplate() const { return _brickTemplate; }

    void Start() override;
    void OnDestroy() override;
    void OnTriggerEnter(Platform::Collider& other) override;
    void OnTriggerExit(Platform::Collider& other) override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void Judge(int headLevel);
    void ShowDurability();

    float _wallWidth = 6.0f;
    float _wallHeight = 2.0f;
    int _wallDurability = 0;
    float _brickWidth = 1.0f;
    float _brickHeight = 0.5f;
    float _brickLifetime = 3.0f;
    Platform::TemplateRef _brickTemplate;
    Platform::Ref<Platform::GameObject> _brickParent;
    std::vector<std::shared_ptr<Platform::Material>> _brickColors;
    /// A sign that shows what head the wall needs (optional): set above the wall's top, its text
    /// (the first TextMesh under it) written when the wall starts.
    Platform::Ref<Platform::GameObject> _durabilitySign;

    std::vector<Platform::Ref<BrickBehaviour>> _bricks;
    bool _isFirstDamage = true;
    bool _wallDestroyed = false;
    bool _isDestroying = false;
    Platform::TweenHandle _destroyTween;
    Platform::TweenHandle _destroyTween2;
    Platform::Ref<Platform::ParticleSystem> _hitParticle;
};

}  // namespace Brawnfield
