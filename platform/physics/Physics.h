#pragma once
// Physics: colliders, triggers, rigid bodies, layers and ray casts, simulated by Bullet in the
// engine's fixed step. Components live in Collider.h, Rigidbody.h and Ragdoll.h.
//
// Sections: RaycastHit · PhysicsWorld (the engine service) · Physics (static facade) · registration
//
// One fixed step (PhysicsWorld::OnFixedStep):
//   1. sync      colliders and bodies added, removed, re-parented, rescaled or re-layered since
//                the last step are rebuilt; statics, triggers and kinematic bodies take their
//                pose from the scene (they move by transform, tween or spline follower)
//   2. simulate  gravity, forces, contacts and joints over one fixed step
//   3. write     dynamic bodies write their pose back to their transforms, parents first
//   4. triggers  OnTriggerExit, then OnTriggerEnter, each delivered once per pair of colliders
//
// Trigger rules: a pair of colliders where at least one is a trigger reports enter and exit when
// at least one of the two moves with a Rigidbody (kinematic or dynamic); two collider-only
// objects never report. Each event goes to the components of both colliders' objects and of
// the objects of their Rigidbodies, when those differ. Disabling or destroying a collider (or
// deactivating its object) delivers the exits of its pairs at once.
// Collision rules: solid colliders collide when one of them moves with a dynamic body, they do
// not share that body, and their layers are not ignored (IgnoreLayerCollision).

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"

namespace Platform {

class Collider;
class Rigidbody;
namespace detail {
struct PhysicsWorldImpl;
}

/// Whether a query reports trigger colliders.
enum class TriggerQuery { Ignore, Collide };

struct RaycastHit {
    Vec3 point{0.0f};
    Vec3 normal{0.0f};
    float distance = 0.0f;
    /// The collider hit. Transient: do not store (keep a Ref<Collider> instead).
    Collider* collider = nullptr;
    /// The collider's Rigidbody, or null for a static collider. Transient.
    Rigidbody* rigidbody = nullptr;
};

// ---------------------------------------------------------------------------------------
/// The physics world of the running engine; created by the first collider or body.
class PhysicsWorld final : public EngineService {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;

    void OnFixedStep(float fixedDelta) override;
    void OnObjectDestroyed(Object& object) override;

    Vec3 Gravity() const;
    void SetGravity(Vec3 gravity);
    /// Stops (or, with ignore = false, restores) collisions and trigger events between two layers.
    void IgnoreLayerCollision(int a, int b, bool ignore);
    bool GetIgnoreLayerCollision(int a, int b) const;
    /// Closest hit along the ray within maxDistance on the layers in layerMask; nullopt when none.
    /// Sees the poses of the last step plus colliders added since (call SyncTransforms first to
    /// see objects moved since the step).
    std::optional<RaycastHit> Raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask,
                                      TriggerQuery triggers);
    /// Pushes every scene pose into the simulation now (normally done at each step).
    void SyncTransforms();
    /// Number of collider pairs currently inside each other with a trigger involved.
    size_t TriggerPairCount() const;

    detail::PhysicsWorldImpl& Impl() { return *_impl; }

private:
    std::unique_ptr<detail::PhysicsWorldImpl> _impl;
};

// ---------------------------------------------------------------------------------------
/// Static access to the running engine's physics world (created on first use).
class Physics {
public:
    static constexpr uint32_t AllLayers = 0xffffffffu;
    static constexpr float Infinity = std::numeric_limits<float>::infinity();

    /// (0, -9.81, 0) by default.
    static Vec3 Gravity();
    static void SetGravity(Vec3 gravity);
    /// Layers outside 0..31 log a warning and change nothing.
    static void IgnoreLayerCollision(int a, int b, bool ignore = true);
    static bool GetIgnoreLayerCollision(int a, int b);
    /// Closest hit; a zero direction or a negative distance logs a warning and hits nothing.
    static std::optional<RaycastHit> Raycast(Vec3 origin, Vec3 direction, float maxDistance = Infinity,
                                             uint32_t layerMask = AllLayers,
                                             TriggerQuery triggers = TriggerQuery::Ignore);
    static void SyncTransforms();

    /// The layer named `name`, naming the first free layer from 8 up when no layer has that
    /// name yet (the game's own layers: "Ground", "Ragdoll", ...). -1 and a warning when all
    /// 32 are taken or the name is empty.
    static int DefineLayer(std::string_view name);
    /// Mask with the bits of the named layers; unknown names log a warning and add nothing.
    static uint32_t LayerMask(std::initializer_list<std::string_view> names);
};

/// Registers the physics components for templates: "BoxCollider", "SphereCollider",
/// "CapsuleCollider", "Rigidbody", "CharacterJoint", "Ragdoll".
void RegisterPhysicsComponents();

}  // namespace Platform
