#pragma once
// Bullet side of the physics service. Included only by platform/physics/*.cpp.
//
// Representation:
//  - a collider with no Rigidbody above it (static) and every trigger collider has its own
//    btCollisionObject, placed from the scene each step;
//  - every Rigidbody is one btRigidBody whose compound shape holds the solid colliders that
//    move with it (on its object or below it, up to the next Rigidbody);
//  - a CharacterJoint is a cone-twist constraint between two bodies.
// Every Bullet shape and object carries its ColliderSlot/BodySlot as user pointer.

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/physics/Physics.h"

namespace Platform {
class GameObject;
class Collider;
class Rigidbody;
class CharacterJoint;
}  // namespace Platform

namespace Platform::detail {

enum class EntryKind { Collider, Body };

/// A WorldStamp no transform has: the pose must be read.
constexpr uint64_t kNoStamp = UINT64_MAX;

struct Entry {
    explicit Entry(EntryKind k) : kind(k) {}
    EntryKind kind;
};

struct BodySlot;

struct ColliderSlot : Entry {
    ColliderSlot() : Entry(EntryKind::Collider) {}
    Collider* collider = nullptr;  // valid while registered
    size_t index = 0;              // place in PhysicsWorldImpl::colliders
    BodySlot* body = nullptr;      // the Rigidbody it moves with, or null
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object;  // own object (static or trigger); null for compound children
    bool inWorld = false;
    bool isTrigger = false;
    bool shapeDirty = true;
    bool warnedLayer = false;
    bool awake = true;          // moved since the last step: its pairs are tested even against sleepers
    Vec3 placedPosition{0.0f};  // the scene pose the own object was last given
    Quat placedRotation = QuatIdentity;
    uint64_t placedStamp = kNoStamp;  // the transform's WorldStamp at that pose
    Vec3 placedCenter{0.0f};
    uint64_t childStamp = kNoStamp;  // as a compound child: its WorldStamp and centre when last re-posed
    Vec3 childCenter{0.0f};
    int layer = 0;
    Vec3 builtScale{1.0f};
    uint64_t scaleStamp = kNoStamp;           // the transform's WorldStamp when the scale was last compared
    uint64_t sceneVersion = kNoStamp;         // Engine::SceneVersion when the attachment was last looked up
    std::vector<const GameObject*> ancestry;  // the chain FindAttachedBody walked last
};

struct BodySlot : Entry {
    BodySlot() : Entry(EntryKind::Body) {}
    Rigidbody* rigidbody = nullptr;  // valid while registered
    size_t index = 0;
    std::unique_ptr<btRigidBody> body;  // created once; stable for the slot's lifetime
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btDefaultMotionState> motion;
    std::vector<ColliderSlot*> children;  // compound children, in child order
    Vec3 centerOfMass{0.0f};              // in the object's rotated (unscaled) frame
    Vec3 writtenPosition{0.0f};           // pose written back to the scene after the last step
    Quat writtenRotation = QuatIdentity;
    uint64_t poseStamp = kNoStamp;  // the object's WorldStamp when the step last read its pose
    bool inWorld = false;
    bool dirty = true;        // compound must be rebuilt
    uint32_t generation = 0;  // bumped on every rebuild (joints follow it)
    bool kinematicInWorld = false;
};

struct JointSlot {
    CharacterJoint* joint = nullptr;
    size_t index = 0;
    std::unique_ptr<btTypedConstraint> constraint;
    BodySlot* a = nullptr;
    BodySlot* b = nullptr;
    uint32_t generationA = 0, generationB = 0;
    bool dirty = true;
    bool warned = false;
};

/// Key of a pair of colliders, smaller handle first.
struct PairKey {
    uint64_t a = 0, b = 0;
    friend bool operator<(const PairKey& x, const PairKey& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; }
    friend bool operator==(const PairKey&, const PairKey&) = default;
};

struct TriggerPair {
    Ref<Collider> a, b;     // a has the smaller handle
    bool enteredA = false;  // a's side has had OnTriggerEnter(b)
    bool enteredB = false;  // b's side has had OnTriggerEnter(a)
    bool seen = false;      // touching in the step being evaluated
};

struct PhysicsWorldImpl {
    PhysicsWorldImpl();
    ~PhysicsWorldImpl();

    // --- Registration (from the components' OnEnable/OnDisable) ---
    void AddCollider(Collider& c);
    /// With deliverExits, the collider's trigger pairs get their OnTriggerExit first.
    void RemoveCollider(Collider& c, bool deliverExits);
    void AddBody(Rigidbody& r);
    void RemoveBody(Rigidbody& r);
    void AddJoint(CharacterJoint& j);
    void RemoveJoint(CharacterJoint& j);

    // --- Per step ---
    void Step(float dt);
    /// Brings Bullet up to date with the scene: structure (new, removed, re-parented, rescaled
    /// colliders) and, with `poses`, the transforms of statics, triggers and kinematic bodies.
    void Sync(bool poses);
    void WriteBackDynamicBodies();
    void UpdateTriggers();
    std::optional<RaycastHit> Raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t mask,
                                      bool hitTriggers);

    // --- Bodies ---
    /// The body's Bullet object with its compound up to date; null when not registered.
    btRigidBody* ReadyBody(Rigidbody& r);
    void ApplyBodySettings(BodySlot& s);
    void ApplyBodyType(BodySlot& s);
    void SetGravity(Vec3 g);

    // --- Helpers ---
    BodySlot* FindAttachedBody(const Collider& c) const;
    /// FindAttachedBody, skipped when nothing it depends on changed since the last sync.
    BodySlot* AttachedBodyOf(ColliderSlot& s);
    void RebuildColliderShape(ColliderSlot& s);
    void RebuildBody(BodySlot& s);
    void PlaceOwnObject(ColliderSlot& s);
    void InsertOwnObject(ColliderSlot& s);
    void RemoveOwnObject(ColliderSlot& s);
    void InsertBody(BodySlot& s);
    void ExtractBody(BodySlot& s);
    void DropJointsOf(BodySlot& s);
    void RebuildJoints();
    /// Takes the body out of the world and empties its compound; rebuilt at the next sync.
    void MarkBodyDirty(BodySlot* s);
    btTransform BodyPose(const BodySlot& s) const;
    btTransform ChildPose(const BodySlot& body, const ColliderSlot& child, const btTransform& bodyPose) const;
    /// Forgets the contacts of an object's pairs (after its layer or the layer matrix changed).
    void CleanPairsOf(btCollisionObject* object);
    void CleanAllPairs();
    void DeliverExitsFor(const Collider& c);
    void SendExit(const TriggerPair& p);

    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btOverlapFilterCallback> filter;
    std::unique_ptr<btDiscreteDynamicsWorld> world;

    std::vector<std::unique_ptr<ColliderSlot>> colliders;
    std::vector<std::unique_ptr<BodySlot>> bodies;
    std::vector<std::unique_ptr<JointSlot>> joints;

    std::map<PairKey, TriggerPair> triggerPairs;
    uint32_t collisionMatrix[32];  // bit b of row a: layers a and b collide
    bool matrixChanged = false;
    bool structureDirty = false;  // something was added, removed or changed since the last sync
    bool bodiesChanged = true;    // a Rigidbody came or went: attachments must be looked up again
    Vec3 gravity{0.0f, -9.81f, 0.0f};
};

}  // namespace Platform::detail
