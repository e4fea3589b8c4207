/*
 * Keeps a Bullet world in line with the scene's colliders, bodies and joints, and turns its
 * results into transforms, trigger events and ray hits. Components register slots, and a later
 * Sync builds the Bullet objects from them. A solid collider under a Rigidbody becomes a child of
 * that body's compound shape, while static colliders and triggers get a collision object of their
 * own. Bullet's callbacks find their way back to the slots through user pointers. The dirty flags
 * and transform stamps decide how much of this work a Sync repeats.
 */
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Layers.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Ragdoll.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/detail/BulletMath.h"
#include "platform/physics/detail/PhysicsWorldImpl.h"

namespace Platform::detail {

namespace {

// The world whose step is running; Bullet's child-shape filters are global functions.
PhysicsWorldImpl* g_stepping = nullptr;

/// What a Bullet object stands for, as the pair rules need it.
struct Side {
    // Null for a Rigidbody's compound object; the child collider is then found per contact or per
    // ray hit with ChildSlot.
    ColliderSlot* single = nullptr;  // the collider of an own object
    BodySlot* body = nullptr;        // the body it moves with (or is)
    bool trigger = false;
    bool dynamic = false;
};

// Object user pointers are stored as Entry*, so they must be read back as Entry* before the cast
// down to the slot type. An object without one yields an empty Side: no body, not a trigger, not
// dynamic.
Side Describe(const btCollisionObject* object) {
    const auto* entry = static_cast<const Entry*>(object->getUserPointer());
    if (!entry) return {};
    if (entry->kind == EntryKind::Collider) {
        auto* s = const_cast<ColliderSlot*>(static_cast<const ColliderSlot*>(entry));
        // An own object is a static collider or a trigger, so dynamic stays false even for a
        // trigger carried by a dynamic body; that body is still reported through s->body.
        return {s, s->body, s->isTrigger, false};
    }
    auto* b = const_cast<BodySlot*>(static_cast<const BodySlot*>(entry));
    return {nullptr, b, false, !b->kinematicInWorld};
}

// Works on whole objects and leaves layers out. A trigger on a character does not meet that
// character's own compound, because both name the same body. A kinematic platform against a static
// wall gives false, while the same platform against a static trigger gives true.
bool MayInteract(const Side& a, const Side& b) {
    if (a.body && a.body == b.body) return false;
    if (a.trigger || b.trigger) return a.body || b.body;  // a trigger reports only with a Rigidbody
    return a.dynamic || b.dynamic;                        // solids: something must be able to move
}

// Row a holds one bit per layer b. With no world stepping, w is null and the layers count as
// colliding. Both layers must be within 0..31, which Sync ensures for slots.
bool LayersCollide(const PhysicsWorldImpl* w, int a, int b) {
    return !w || ((w->collisionMatrix[a] >> b) & 1u) != 0;
}

// Consulted when the broadphase is about to form a pair, so a refused pair never reaches
// NearCallback. An accepted pair stays cached, which is why NearCallback tests the rule again.
struct PairFilter final : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        return MayInteract(Describe(static_cast<btCollisionObject*>(p0->m_clientObject)),
                           Describe(static_cast<btCollisionObject*>(p1->m_clientObject)));
    }
};

// Bullet builds algorithms in memory owned by the dispatcher, so the destructor is called by hand
// and the memory handed back. Clearing the pointer lets defaultNearCallback create a fresh
// algorithm if the pair is accepted again.
void FreeAlgorithm(btBroadphasePair& pair, btCollisionDispatcher& dispatcher) {
    if (!pair.m_algorithm) return;
    pair.m_algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
    pair.m_algorithm = nullptr;
}

// Runs for every broadphase pair each step; layers are read here because they can change
// without the pair leaving the broadphase.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    const Side a = Describe(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject));
    const Side b = Describe(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject));
    bool ok = MayInteract(a, b);
    // Layers can be compared here when both sides are single colliders. A compound may hold
    // children on different layers, so its pairs pass on to ChildShapesCollide.
    if (ok && a.single && b.single) ok = LayersCollide(g_stepping, a.single->layer, b.single->layer);
    if (!ok) {
        FreeAlgorithm(pair, dispatcher);  // drops stale contacts of a pair that stopped colliding
        return;
    }
    // A trigger pair overlaps when this step's shapes do. Bullet keeps a contact point while
    // the shapes slide along its normal, so one kept from an earlier step would hold a trigger
    // long after the shapes parted (a box running along a slanted rail exits only at its end).
    // Pairs Bullet skips (both asleep, nothing moved) keep what they had.
    auto* object0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* object1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    // needsCollision is asked first because defaultNearCallback skips the pair when it says no.
    // Clearing the manifolds of a skipped pair would leave no contacts for UpdateTriggers, which
    // would then report an exit although nothing moved.
    if ((a.trigger || b.trigger) && pair.m_algorithm && dispatcher.needsCollision(object0, object1)) {
        btManifoldArray manifolds;
        pair.m_algorithm->getAllContactManifolds(manifolds);
        for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// Children of compound (Rigidbody) shapes are filtered by their own collider's layer.
bool ChildShapesCollide(const btCollisionShape* s0, const btCollisionShape* s1) {
    // Shape user pointers are stored as ColliderSlot* in RebuildColliderShape, unlike object user
    // pointers, which are Entry*. The cast here has to match that.
    const auto* a = static_cast<const ColliderSlot*>(s0->getUserPointer());
    const auto* b = static_cast<const ColliderSlot*>(s1->getUserPointer());
    if (!a || !b) return true;
    return LayersCollide(g_stepping, a->layer, b->layer);
}

// Maps a Bullet child index to its collider. The range check also covers the negative index Bullet
// uses when a contact has no child, and a body whose compound has just been emptied.
ColliderSlot* ChildSlot(const BodySlot* body, int index) {
    if (!body || !body->compound || index < 0 || index >= body->compound->getNumChildShapes()) return nullptr;
    return static_cast<ColliderSlot*>(body->compound->getChildShape(index)->getUserPointer());
}

// Pairs are ordered by creation, so events reach handlers in the same order in every run.
uint64_t KeyOf(const Object& o) { return o.CreationSerial(); }

// The smaller creation serial goes first, so (x, y) and (y, x) give the same key and a pair is
// stored once however Bullet orders its two objects.
PairKey MakeKey(const Collider& x, const Collider& y) {
    const uint64_t a = KeyOf(x), b = KeyOf(y);
    return a < b ? PairKey{a, b} : PairKey{b, a};
}

bool Near(Vec3 a, Vec3 b, float eps) { return glm::all(glm::lessThanEqual(glm::abs(a - b), Vec3(eps))); }

// Weights the colliders in RebuildBody's centre of mass. The size rules mirror MakeShape: spheres
// and capsules stay round by taking the largest relevant scale. The scale passed in is expected to
// be non-negative, as builtScale is.
float ShapeVolume(const ColliderShape& d, Vec3 scale) {
    constexpr float pi = 3.14159265f;
    switch (d.kind) {
        case ColliderShape::Kind::Box: {
            const Vec3 s = glm::abs(d.size * scale);
            return s.x * s.y * s.z;
        }
        case ColliderShape::Kind::Sphere: {
            const float r = d.radius * std::max({scale.x, scale.y, scale.z});
            return 4.0f / 3.0f * pi * r * r * r;
        }
        case ColliderShape::Kind::Capsule: {
            const int axis = std::clamp(d.direction, 0, 2);
            const float r = d.radius * std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
            // Height includes both caps. With radius 0.5, height 2 and scale 1 the cylinder is 1
            // long, and the volume is about 0.785 + 0.524 = 1.309. A height below two radii counts
            // as a plain sphere.
            const float cylinder = std::max(0.0f, d.height * scale[axis] - 2.0f * r);
            return pi * r * r * cylinder + 4.0f / 3.0f * pi * r * r * r;
        }
    }
    return 0.0f;
}

// The tiny minimum keeps a collider with zero size or zero scale from producing a degenerate
// shape, so the result is non-null and has some extent whatever the input.
std::unique_ptr<btCollisionShape> MakeShape(const ColliderShape& d, Vec3 scale) {
    constexpr float tiny = 1e-4f;
    switch (d.kind) {
        case ColliderShape::Kind::Box: {
            const Vec3 half = glm::max(glm::abs(d.size * scale) * 0.5f, Vec3(tiny));
            return std::make_unique<btBoxShape>(ToBt(half));
        }
        case ColliderShape::Kind::Sphere:
            return std::make_unique<btSphereShape>(
                std::max(tiny, d.radius * std::max({scale.x, scale.y, scale.z})));
        case ColliderShape::Kind::Capsule: {
            const int axis = std::clamp(d.direction, 0, 2);
            // For direction 1 (Y) the other axes are Z and X. With radius 0.5, height 2 and scale
            // (2, 1, 1), r becomes 1 and the cylinder 2 - 2 = 0, so the next check returns a
            // sphere of radius 1.
            const float r = std::max(tiny, d.radius * std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]));
            const float cylinder = d.height * scale[axis] - 2.0f * r;
            if (cylinder <= tiny) return std::make_unique<btSphereShape>(r);
            if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, cylinder);
            if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, cylinder);
            // Bullet's capsule height is the distance between the cap centres, so the cylinder
            // length is passed, not the full height.
            return std::make_unique<btCapsuleShape>(r, cylinder);
        }
    }
    // Reached for a kind outside the enum; callers can rely on getting a shape.
    return std::make_unique<btSphereShape>(tiny);
}

/// Depth of an object in the scene hierarchy (roots are 0).
int Depth(const GameObject& o) {
    // Used to order the write-back. A body's object gets a larger number than any of its
    // ancestors.
    int depth = 0;
    for (const GameObject* p = o.GetTransform().Parent(); p; p = p->GetTransform().Parent()) ++depth;
    return depth;
}

/// Delivers a trigger event to one side: the collider's object and its Rigidbody's object.
void Deliver(Collider& self, Collider& other, bool enter) {
    // The second target stays null when the Rigidbody sits on the collider's own object, so that
    // object's components are not called twice.
    GameObject* targets[2] = {&self.GetGameObject(), nullptr};
    if (Rigidbody* body = self.AttachedRigidbody(); body && &body->GetGameObject() != targets[0])
        targets[1] = &body->GetGameObject();
    const Ref<Collider> otherRef(&other);
    for (GameObject* target : targets) {
        if (!target) continue;
        // Handlers may add or destroy components, which would upset a loop over the live list. The
        // loop walks a snapshot of Refs and resolves each one just before its call; components
        // added meanwhile miss this event.
        std::vector<Ref<Component>> components;
        components.reserve(target->Components().size());
        for (const auto& c : target->Components()) components.emplace_back(c.get());
        for (const auto& ref : components) {
            Component* c = ref.Get();
            Collider* o = otherRef.Get();
            // A handler may have destroyed the other collider. There is nothing left to pass on,
            // so the remaining components and the second target are skipped.
            if (!o) return;
            if (!c || c->IsDestroying() || !c->IsActiveAndEnabled()) continue;
            if (enter)
                c->OnTriggerEnter(*o);
            else
                c->OnTriggerExit(*o);
        }
    }
}

}  // namespace

// --- World ----------------------------------------------------------------------------------

PhysicsWorldImpl::PhysicsWorldImpl() {
    // The dispatcher and the world keep raw pointers to the objects made before them, so the order
    // of creation matters. Bullet owns none of them.
    config = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    dispatcher->setNearCallback(&NearCallback);
    broadphase = std::make_unique<btDbvtBroadphase>();
    filter = std::make_unique<PairFilter>();
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(filter.get());
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                      config.get());
    world->setGravity(ToBt(gravity));
    world->setForceUpdateAllAabbs(false);  // statics refresh their bounds only when they move
    // Every layer starts out colliding with every layer; IgnoreLayerCollision clears bits.
    for (uint32_t& row : collisionMatrix) row = 0xffffffffu;
    // These hooks are process-wide and carry no context argument, which is why the running world
    // is passed through g_stepping.
    gCompoundChildShapePairCallback = &ChildShapesCollide;
    gCompoundCompoundChildShapePairCallback = &ChildShapesCollide;
}

// Constraints leave first because they refer to bodies, then the bodies, then the own objects.
// Clearing the _slot pointers afterwards matters for components that outlive the world: a later
// Remove call sees null and returns.
PhysicsWorldImpl::~PhysicsWorldImpl() {
    // Bullet must not outlive-reference anything: take every object out before the world goes.
    for (auto& j : joints)
        if (j->constraint) world->removeConstraint(j->constraint.get());
    for (auto& b : bodies)
        if (b->inWorld) world->removeRigidBody(b->body.get());
    for (auto& c : colliders)
        if (c->inWorld) world->removeCollisionObject(c->object.get());
    for (auto& j : joints) j->joint->_slot = nullptr;
    for (auto& b : bodies) b->rigidbody->_slot = nullptr;
    for (auto& c : colliders) c->collider->_slot = nullptr;
    if (g_stepping == this) g_stepping = nullptr;
}

// Bodies are created with BT_DISABLE_WORLD_GRAVITY, so setting it on the world does not reach
// them. ApplyBodySettings gives each one its gravity, or zero when it does not use gravity.
void PhysicsWorldImpl::SetGravity(Vec3 g) {
    gravity = g;
    world->setGravity(ToBt(g));
    for (auto& b : bodies)
        if (b->body) ApplyBodySettings(*b);
}

// --- Registration ------------------------------------------------------------------------------

void PhysicsWorldImpl::AddCollider(Collider& c) {
    // Registering twice is harmless. Slots are held by unique_ptr so that their addresses survive
    // growth of the vector; component pointers and Bullet user pointers depend on that.
    if (c._slot) return;
    auto slot = std::make_unique<ColliderSlot>();
    slot->collider = &c;
    slot->index = colliders.size();
    c._slot = slot.get();
    colliders.push_back(std::move(slot));
    // Nothing is built yet. The next Sync creates the shape, and so do Raycast and ReadyBody when
    // they find this flag set.
    structureDirty = true;
}

void PhysicsWorldImpl::RemoveCollider(Collider& c, bool deliverExits) {
    ColliderSlot* s = c._slot;
    if (!s) return;
    // Exits go out while the collider is still registered. Handlers can run arbitrary code,
    // including a nested removal of this collider, so no slot pointer from before this call may be
    // used after it.
    if (deliverExits) DeliverExitsFor(c);
    s = c._slot;  // an exit handler may have removed it already
    if (!s) return;
    if (s->inWorld) RemoveOwnObject(*s);
    // The compound still points at this slot's shape. Marking the body dirty detaches the children
    // before the shape is freed with the slot below.
    if (s->body && !s->isTrigger) MarkBodyDirty(s->body);
    const size_t i = s->index;
    c._slot = nullptr;
    // Swap-and-pop: the last slot moves into the gap and takes over its index, so removal needs no
    // search. Overwriting the entry frees the removed slot. If it was the last one, the self-move
    // keeps it until pop_back frees it.
    colliders[i] = std::move(colliders.back());
    colliders[i]->index = i;
    colliders.pop_back();
    structureDirty = true;
}

void PhysicsWorldImpl::AddBody(Rigidbody& r) {
    if (r._slot) return;
    auto slot = std::make_unique<BodySlot>();
    slot->rigidbody = &r;
    slot->index = bodies.size();
    r._slot = slot.get();
    bodies.push_back(std::move(slot));
    structureDirty = true;
    // Tells the next Sync to look up the attached body of every collider again, since this
    // Rigidbody may now be the nearest one above some of them.
    bodiesChanged = true;
}

void PhysicsWorldImpl::RemoveBody(Rigidbody& r) {
    BodySlot* s = r._slot;
    if (!s) return;
    // Keep its motion for a later re-enable.
    if (s->body && !s->kinematicInWorld) {
        // RebuildBody hands these to the new Bullet body when the component registers again. A
        // kinematic body is left out because its velocity comes from scene motion.
        r._pendingVelocity = FromBt(s->body->getLinearVelocity());
        r._pendingAngularVelocity = FromBt(s->body->getAngularVelocity());
    }
    DropJointsOf(*s);
    for (auto& j : joints) {
        // A later BodySlot could be allocated at the same address. Clearing the pointers stops
        // RebuildJoints from taking it for the old body.
        if (j->a == s) j->a = nullptr;
        if (j->b == s) j->b = nullptr;
    }
    ExtractBody(*s);
    for (auto& c : colliders) {
        if (c->body != s) continue;
        // A trigger keeps its own object while attached, and its accepted pairs depend on its
        // body. Taking it out makes the next Sync insert it again and form its pairs afresh.
        if (c->inWorld) RemoveOwnObject(*c);
        c->body = nullptr;  // re-attached (or made static) at the next sync
    }
    const size_t i = s->index;
    r._slot = nullptr;
    bodies[i] = std::move(bodies.back());
    bodies[i]->index = i;
    bodies.pop_back();
    structureDirty = true;
    bodiesChanged = true;
}

void PhysicsWorldImpl::AddJoint(CharacterJoint& j) {
    if (j._slot) return;
    auto slot = std::make_unique<JointSlot>();
    slot->joint = &j;
    slot->index = joints.size();
    j._slot = slot.get();
    joints.push_back(std::move(slot));
    structureDirty = true;
}

// The constraint has to leave the world before its slot is freed, as the world holds a raw pointer
// to it.
void PhysicsWorldImpl::RemoveJoint(CharacterJoint& j) {
    JointSlot* s = j._slot;
    if (!s) return;
    if (s->constraint) world->removeConstraint(s->constraint.get());
    const size_t i = s->index;
    j._slot = nullptr;
    joints[i] = std::move(joints.back());
    joints[i]->index = i;
    joints.pop_back();
}

// --- Building ---------------------------------------------------------------------------------

BodySlot* PhysicsWorldImpl::FindAttachedBody(const Collider& c) const {
    // The search starts at the collider's own object and the nearest Rigidbody wins. One that is
    // not registered has no slot and is passed over, so the collider may attach to a body further
    // up.
    for (const GameObject* o = &c.GetGameObject(); o; o = o->GetTransform().Parent())
        if (const Rigidbody* r = o->GetComponent<Rigidbody>(); r && r->_slot) return r->_slot;
    return nullptr;
}

// Compares the chain of parents with the one remembered from the last call, and repairs it on the
// way even when the answer must be looked up anyway.
BodySlot* PhysicsWorldImpl::AttachedBodyOf(ColliderSlot& s) {
    // The answer changes only when a Rigidbody comes or goes or the object's ancestry changes;
    // walking parent pointers is much cheaper than looking for components on each of them.
    bool same = !bodiesChanged;
    size_t depth = 0;
    for (const GameObject* o = &s.collider->GetGameObject(); o; o = o->GetTransform().Parent(), ++depth) {
        if (depth < s.ancestry.size() && s.ancestry[depth] == o) continue;
        same = false;
        // Everything above the first difference is dropped and refilled. If the chain was box,
        // arm, root and arm is now under crane, the list is cut to box, arm and crane is appended.
        if (depth < s.ancestry.size()) s.ancestry.resize(depth);
        s.ancestry.push_back(o);
    }
    // The chain became shorter without differing below that point, as when an object's topmost
    // ancestors were cut away.
    if (depth != s.ancestry.size()) {
        same = false;
        s.ancestry.resize(depth);
    }
    return same ? s.body : FindAttachedBody(*s.collider);
}

// Assigning s.shape frees the previous shape, so the caller must first take the own object out of
// the world or detach the shape from its compound. Sync does this before calling.
void PhysicsWorldImpl::RebuildColliderShape(ColliderSlot& s) {
    const Vec3 scale = glm::abs(s.collider->GetTransform().LossyScale());
    s.shape = MakeShape(s.collider->Shape(), scale);
    s.shape->setUserPointer(&s);
    s.builtScale = scale;
    s.shapeDirty = false;
}

void PhysicsWorldImpl::PlaceOwnObject(ColliderSlot& s) {
    const Transform& t = s.collider->GetTransform();
    const uint64_t stamp = t.WorldStamp();
    const Vec3 center = s.collider->Center();
    bool moved = false;
    // Two filters in turn: the stamp and centre avoid computing the pose at all, then the pose is
    // compared, because a stamp can change without this object ending up elsewhere.
    if (stamp != s.placedStamp || center != s.placedCenter) {  // else the pose is the placed one
        s.placedStamp = stamp;
        s.placedCenter = center;
        const Vec3 position = t.TransformPoint(center);
        const Quat rotation = t.Rotation();
        // The scene computes an unmoved pose to the same bits every time.
        moved = position != s.placedPosition || rotation != s.placedRotation;
        if (moved) {
            s.placedPosition = position;
            s.placedRotation = rotation;
        }
    }
    if (moved) {
        s.object->setWorldTransform(MakeTransform(s.placedPosition, s.placedRotation));
        // Bounds of sleeping objects are not refreshed by the world, and ray casts between steps
        // search by bounds, so a moved object updates its own at once.
        if (s.inWorld) world->updateSingleAabb(s.object.get());
    }
    // An unmoved static sleeps: Bullet then skips its pairs with sleeping bodies. A moved one
    // stays awake for the step so that it meets everything it now touches.
    if (moved || !s.awake) s.object->setActivationState(moved ? ACTIVE_TAG : ISLAND_SLEEPING);
    // The flag delays sleep by one call. If SyncTransforms moves or inserts an object, the Sync of
    // the following step finds it unmoved but still awake, and leaves it active for that step's
    // simulation.
    s.awake = moved;
}

void PhysicsWorldImpl::InsertOwnObject(ColliderSlot& s) {
    // The Bullet object is made once and reused, so a later reinsertion only refreshes its shape,
    // flags and pose.
    if (!s.object) {
        s.object = std::make_unique<btCollisionObject>();
        s.object->setUserPointer(static_cast<Entry*>(&s));
    }
    s.object->setCollisionShape(s.shape.get());
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    // Without this flag a trigger would push bodies away. Contacts are still generated, and
    // UpdateTriggers reads them.
    if (s.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    s.object->setCollisionFlags(flags);
    const Transform& t = s.collider->GetTransform();
    s.placedStamp = t.WorldStamp();
    s.placedCenter = s.collider->Center();
    s.placedPosition = t.TransformPoint(s.placedCenter);
    s.placedRotation = t.Rotation();
    // The pose has to be in place before the object is added, because adding it computes its
    // bounds and enters it in the broadphase.
    s.object->setWorldTransform(MakeTransform(s.placedPosition, s.placedRotation));
    world->addCollisionObject(s.object.get());
    s.object->setActivationState(ACTIVE_TAG);  // new: meets sleeping bodies in its first step
    s.awake = true;
    s.inWorld = true;
}

void PhysicsWorldImpl::RemoveOwnObject(ColliderSlot& s) {
    world->removeCollisionObject(s.object.get());
    s.inWorld = false;
}

// Takes the body out of the simulation until RebuildBody runs in the next Sync. A body already
// dirty has been taken apart, so repeated calls in one Sync cost nothing.
void PhysicsWorldImpl::MarkBodyDirty(BodySlot* s) {
    if (!s || s->dirty) return;
    ExtractBody(*s);
    // Let go of the children's shapes: they may be rebuilt before the body is.
    if (s->compound)
        while (s->compound->getNumChildShapes() > 0)
            s->compound->removeChildShapeByIndex(s->compound->getNumChildShapes() - 1);
    s->children.clear();
    s->dirty = true;
    structureDirty = true;
}

// Joints are dropped first because their constraints refer to the body. The btRigidBody itself is
// kept, and with it the velocity, so a rebuild does not stop a moving body.
void PhysicsWorldImpl::ExtractBody(BodySlot& s) {
    if (!s.inWorld) return;
    DropJointsOf(s);
    world->removeRigidBody(s.body.get());
    s.inWorld = false;
}

// Marks the joints dirty rather than forgetting them; RebuildJoints recreates them at the end of
// Sync once both bodies are back.
void PhysicsWorldImpl::DropJointsOf(BodySlot& s) {
    for (auto& j : joints) {
        if (j->a != &s && j->b != &s) continue;
        if (j->constraint) world->removeConstraint(j->constraint.get());
        j->constraint.reset();
        j->dirty = true;
    }
}

// Bullet places a body by its centre of mass, the scene by the object's origin. For an origin at
// (0, 4, 0), no rotation and a centre of mass of (0, 1, 0), the body pose is at (0, 5, 0).
// WriteBackDynamicBodies does the reverse.
btTransform PhysicsWorldImpl::BodyPose(const BodySlot& s) const {
    const Transform& t = s.rigidbody->GetTransform();
    const Quat rotation = t.Rotation();
    return MakeTransform(t.Position() + rotation * s.centerOfMass, rotation);
}

// Expresses the collider's world pose in the body's frame, whose origin is the centre of mass;
// moving that centre therefore changes every child pose.
btTransform PhysicsWorldImpl::ChildPose(const BodySlot&, const ColliderSlot& child,
                                        const btTransform& bodyPose) const {
    const Transform& t = child.collider->GetTransform();
    return bodyPose.inverse() * MakeTransform(t.TransformPoint(child.collider->Center()), t.Rotation());
}

// Needs the attachments and shapes of all colliders to be settled, since it gathers its children
// from them. That is why Sync finishes its collider pass before rebuilding any body.
void PhysicsWorldImpl::RebuildBody(BodySlot& s) {
    Rigidbody& r = *s.rigidbody;
    ExtractBody(s);
    s.children.clear();
    for (auto& c : colliders)
        if (c->body == &s && !c->isTrigger && c->shape) s.children.push_back(c.get());

    // Centre of mass: the volume-weighted centre of the solid colliders, in the object's frame.
    const Transform& t = r.GetTransform();
    const Quat rotation = t.Rotation();
    const Vec3 origin = t.Position();
    Vec3 weighted{0.0f};
    float volume = 0.0f;
    for (const ColliderSlot* c : s.children) {
        const float v = ShapeVolume(c->collider->Shape(), c->builtScale);
        weighted += v * c->collider->WorldCenter();
        volume += v;
    }
    // Two boxes of volume 1 at x = 0 and 3 at x = 4, with the object at the origin, give (0 + 12)
    // / 4 = 3. Without solid volume the centre falls back to the object's origin, which avoids a
    // division by zero.
    s.centerOfMass = volume > 1e-12f ? glm::inverse(rotation) * (weighted / volume - origin) : Vec3(0.0f);

    auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(s.children.size()));
    const btTransform pose = BodyPose(s);
    // Child indices in the compound follow s.children. Sync relies on this when it updates child
    // poses by index.
    for (ColliderSlot* c : s.children) compound->addChildShape(ChildPose(s, *c, pose), c->shape.get());

    if (!s.body) {
        s.motion = std::make_unique<btDefaultMotionState>(pose);
        // Mass 0 is a placeholder; ApplyBodyType below sets the real mass and inertia.
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, s.motion.get(), compound.get());
        s.body = std::make_unique<btRigidBody>(info);
        s.body->setUserPointer(static_cast<Entry*>(&s));
        // Keeps Bullet from giving the body the world's gravity when it is added, which would
        // override the value chosen in ApplyBodySettings.
        s.body->setFlags(s.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        s.body->setLinearVelocity(ToBt(r._pendingVelocity));
        s.body->setAngularVelocity(ToBt(r._pendingAngularVelocity));
    }
    // The body must point at the new compound before the old one is destroyed by the assignment
    // that follows.
    s.body->setCollisionShape(compound.get());
    s.compound = std::move(compound);  // the old compound (no children left) goes here
    s.body->setWorldTransform(pose);
    s.body->setInterpolationWorldTransform(pose);
    s.motion->setWorldTransform(pose);
    // These hold the object's pose, not the body's, and let Sync tell a pose written by physics
    // from one set by hand.
    s.writtenPosition = origin;
    s.writtenRotation = rotation;
    s.poseStamp = kNoStamp;
    // Must be cleared before ApplyBodyType, which does nothing for a dirty body.
    s.dirty = false;
    // Joint frames are stored relative to the body's centre of mass. A new generation tells
    // RebuildJoints that frames built against the old one are out of date.
    ++s.generation;
    ApplyBodyType(s);
}

void PhysicsWorldImpl::ApplyBodyType(BodySlot& s) {
    if (s.dirty || !s.body) return;  // applied when the body is (re)built
    Rigidbody& r = *s.rigidbody;
    // Read before ExtractBody, which clears inWorld.
    const bool wasKinematic = s.inWorld && s.kinematicInWorld;
    // The body is taken out and added again because Bullet sorts it into its lists by its flags at
    // the time it is added.
    ExtractBody(s);
    btRigidBody& b = *s.body;
    // Set before ApplyBodySettings, which uses it to decide whether to touch mass and inertia.
    s.kinematicInWorld = r._isKinematic;
    s.poseStamp = kNoStamp;
    if (r._isKinematic) {
        // Mass 0 marks a Bullet body static; a kinematic one must not be, or it never moves.
        b.setMassProps(0.0f, btVector3(0, 0, 0));
        b.setCollisionFlags((b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT) &
                            ~btCollisionObject::CF_STATIC_OBJECT);
        b.setLinearVelocity(btVector3(0, 0, 0));
        b.setAngularVelocity(btVector3(0, 0, 0));
        const btTransform pose = BodyPose(s);
        b.setWorldTransform(pose);
        b.setInterpolationWorldTransform(pose);
        s.motion->setWorldTransform(pose);
        ApplyBodySettings(s);
        world->addRigidBody(&b);
        // A kinematic body is moved from outside, so Bullet must not put it to sleep; a sleeping
        // one would stop following its motion state.
        b.forceActivationState(DISABLE_DEACTIVATION);
    } else {
        b.setCollisionFlags(b.getCollisionFlags() &
                            ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT));
        if (wasKinematic) {
            // Kinematic motion is not carried over: the body starts at rest where it stands.
            b.setLinearVelocity(btVector3(0, 0, 0));
            b.setAngularVelocity(btVector3(0, 0, 0));
        }
        ApplyBodySettings(s);
        world->addRigidBody(&b);
        b.forceActivationState(ACTIVE_TAG);
        b.setDeactivationTime(0);
    }
    s.inWorld = true;
}

// Can be called for a body in or out of the world, and sets everything from the component again,
// so it may be repeated freely.
void PhysicsWorldImpl::ApplyBodySettings(BodySlot& s) {
    if (!s.body) return;
    Rigidbody& r = *s.rigidbody;
    btRigidBody& b = *s.body;
    if (!s.kinematicInWorld) {
        btVector3 inertia(0, 0, 0);
        if (s.compound && s.compound->getNumChildShapes() > 0)
            s.compound->calculateLocalInertia(r._mass, inertia);
        // A body without solid colliders has no inertia to compute, and zero would mean that it
        // cannot be turned. A mass of 2 gets 0.2 on each axis instead.
        if (inertia.isZero()) inertia.setValue(0.1f * r._mass, 0.1f * r._mass, 0.1f * r._mass);
        b.setMassProps(r._mass, inertia);
        b.updateInertiaTensor();
    }
    b.setGravity(r._useGravity ? ToBt(gravity) : btVector3(0, 0, 0));
    // Drag as "velocity lost per second" mapped onto Bullet's per-second damping fraction.
    b.setDamping(1.0f - std::exp(-std::max(0.0f, r._drag)), 1.0f - std::exp(-std::max(0.0f, r._angularDrag)));
    const RigidbodyConstraints k = r._constraints;
    using RC = RigidbodyConstraints;
    // A factor of 0 removes movement along that world axis from forces and impulses; 1 leaves it
    // free.
    b.setLinearFactor(btVector3(HasFlag(k, RC::FreezePositionX) ? 0 : 1,
                                HasFlag(k, RC::FreezePositionY) ? 0 : 1,
                                HasFlag(k, RC::FreezePositionZ) ? 0 : 1));
    b.setAngularFactor(btVector3(HasFlag(k, RC::FreezeRotationX) ? 0 : 1,
                                 HasFlag(k, RC::FreezeRotationY) ? 0 : 1,
                                 HasFlag(k, RC::FreezeRotationZ) ? 0 : 1));
}

// Gives the body in a state that can be used at once, building it first if needed. The slot is
// checked again after Sync, and callers must expect null for a Rigidbody that is not registered.
btRigidBody* PhysicsWorldImpl::ReadyBody(Rigidbody& r) {
    if (!r._slot) return nullptr;
    if (structureDirty || r._slot->dirty) Sync(false);
    return r._slot && r._slot->body && r._slot->inWorld ? r._slot->body.get() : nullptr;
}

void PhysicsWorldImpl::RebuildJoints() {
    for (auto& up : joints) {
        JointSlot& j = *up;
        CharacterJoint& cj = *j.joint;
        const Rigidbody* own = cj.GetComponent<Rigidbody>();
        BodySlot* a = own ? own->_slot : nullptr;
        const Rigidbody* other = cj._connectedBody.Get();
        BodySlot* b = other && !other->IsDestroying() ? other->_slot : nullptr;
        // A joint without a constraint counts as stale, so one that could not be built is tried
        // again at each Sync and starts working once its bodies are ready.
        const bool stale = j.dirty || !j.constraint || a != j.a || b != j.b ||
                           (a && a->generation != j.generationA) || (b && b->generation != j.generationB);
        if (!stale) continue;
        if (j.constraint) world->removeConstraint(j.constraint.get());
        j.constraint.reset();
        j.a = a;
        j.b = b;
        j.dirty = false;
        if (!a || !a->inWorld || (b && !b->inWorld) || a == b) {
            // The warned flag limits this to one message per slot, as the attempt is repeated at
            // every Sync.
            if (!own && !j.warned) {
                j.warned = true;
                Console::Warning("CharacterJoint on '" + cj.GetGameObject().Name() +
                                 "' needs a Rigidbody on its object; the joint does nothing");
            }
            continue;
        }
        const Transform& t = cj.GetTransform();
        const Vec3 anchor = t.TransformPoint(cj.Anchor());
        Vec3 axis = t.TransformDirection(cj.Axis());
        // A zero axis cannot be normalized and would spread NaN into the frame, so the object's
        // right axis takes its place.
        axis = glm::length(axis) > 1e-6f ? glm::normalize(axis) : t.Right();
        // Bullet's cone-twist joint twists about the X axis of its frame, so X is turned onto the
        // joint's axis.
        const btTransform frame = MakeTransform(anchor, RotationBetween(Vectors::Right, axis));
        const float swing = glm::radians(cj.SwingLimit());
        const float twist = glm::radians(cj.TwistLimit());
        std::unique_ptr<btConeTwistConstraint> c;
        // The same world frame is expressed in both bodies, so the two frames coincide now: the
        // pose at build time becomes the rest pose from which the limits are measured.
        if (b)
            c = std::make_unique<btConeTwistConstraint>(*a->body, *b->body,
                                                        a->body->getWorldTransform().inverse() * frame,
                                                        b->body->getWorldTransform().inverse() * frame);
        else
            c = std::make_unique<btConeTwistConstraint>(*a->body,
                                                        a->body->getWorldTransform().inverse() * frame);
        c->setLimit(swing, swing, twist);
        // The second argument turns off collisions between the two linked bodies, whose colliders
        // often overlap at the joint.
        world->addConstraint(c.get(), true);
        j.constraint = std::move(c);
        j.generationA = a->generation;
        j.generationB = b ? b->generation : 0;
    }
}

// Frees the cached contacts of the object's pairs but keeps the pairs, so NearCallback judges them
// again with the current layers. Waking a dynamic body matters because Bullet skips pairs in which
// both sides sleep.
void PhysicsWorldImpl::CleanPairsOf(btCollisionObject* object) {
    if (!object || !object->getBroadphaseHandle()) return;
    broadphase->getOverlappingPairCache()->cleanProxyFromPairs(object->getBroadphaseHandle(),
                                                               dispatcher.get());
    if (auto* body = btRigidBody::upcast(object); body && !body->isStaticOrKinematicObject())
        body->activate(true);
}

void PhysicsWorldImpl::CleanAllPairs() {
    btCollisionObjectArray& all = world->getCollisionObjectArray();
    for (int i = 0; i < all.size(); ++i) CleanPairsOf(all[i]);
}

// --- Step ------------------------------------------------------------------------------------

void PhysicsWorldImpl::Sync(bool poses) {
    if (matrixChanged) {
        matrixChanged = false;
        CleanAllPairs();
    }
    // 1. Colliders: attachment, shape, trigger flag and layer. The attachment can only change
    // with the scene's structure, the scale only with the transform's stamp.
    const Engine* engine = Engine::TryGet();
    const uint64_t sceneVersion = engine ? engine->SceneVersion() : kNoStamp;
    for (auto& up : colliders) {
        ColliderSlot& s = *up;
        Collider& c = *s.collider;
        BodySlot* want = s.body;
        // A new collider is searched for directly. Resetting sceneVersion sends the next Sync
        // through AttachedBodyOf, which fills the ancestry cache.
        if (!s.shape) {
            want = FindAttachedBody(c);
            s.sceneVersion = kNoStamp;
        } else if (bodiesChanged || sceneVersion == kNoStamp || sceneVersion != s.sceneVersion) {
            want = AttachedBodyOf(s);
            s.sceneVersion = sceneVersion;
        }
        const bool trigger = c.IsTrigger();
        bool rescaled = false;  // since the shape was built
        if (const uint64_t stamp = c.GetTransform().WorldStamp(); stamp != s.scaleStamp) {
            s.scaleStamp = stamp;
            // The tolerance keeps rounding in a rotating hierarchy's scale from rebuilding the
            // shape, and with it the body, at every step.
            rescaled = !Near(glm::abs(c.GetTransform().LossyScale()), s.builtScale, 1e-5f);
        }
        const bool reshape = !s.shape || s.shapeDirty || rescaled;
        if (reshape || want != s.body || trigger != s.isTrigger) {
            // Uses the old body and the old trigger flag, so both must be overwritten only after
            // the collider has left its previous place. The same order keeps RebuildColliderShape
            // from freeing a shape that Bullet still refers to.
            if (s.inWorld) RemoveOwnObject(s);
            if (s.body && !s.isTrigger) MarkBodyDirty(s.body);
            if (want && !trigger) MarkBodyDirty(want);
            s.body = want;
            s.isTrigger = trigger;
            if (reshape) RebuildColliderShape(s);
        }
        int layer = c.GetGameObject().Layer();
        if (layer < 0 || layer >= Layers::Count) {
            if (!s.warnedLayer) {
                s.warnedLayer = true;
                Console::Warning("Collider on '" + c.GetGameObject().Name() + "': layer " +
                                 std::to_string(layer) + " is outside 0..31; it collides as layer 0");
            }
            layer = 0;
        }
        // The slot's copy of the layer is what the pair filters read. Contacts made under the old
        // layer are dropped; for a solid child the pairs belong to the body's object, so that is
        // cleaned instead.
        if (layer != s.layer) {
            s.layer = layer;
            if (s.inWorld)
                CleanPairsOf(s.object.get());
            else if (s.body && s.body->inWorld)
                CleanPairsOf(s.body->body.get());
        }
    }
    // Cleared after the loop, since every collider has to see it.
    bodiesChanged = false;
    // 2. Bodies whose set of colliders changed.
    for (auto& b : bodies)
        if (b->dirty) RebuildBody(*b);
    // 3. Statics and triggers: their own objects.
    for (auto& up : colliders) {
        ColliderSlot& s = *up;
        // A solid collider attached to a body lives in the compound and has no object of its own.
        if (s.body && !s.isTrigger) continue;
        if (!s.inWorld)
            InsertOwnObject(s);
        else if (poses)
            PlaceOwnObject(s);
    }
    // 4. Bodies: kinematic ones follow the scene; dynamic ones are teleported when moved by hand.
    if (poses) {
        for (auto& up : bodies) {
            BodySlot& s = *up;
            if (!s.inWorld) continue;
            // Neither the body's object nor a child's moved since the last read: all is in place.
            const uint64_t stamp = s.rigidbody->GetTransform().WorldStamp();
            bool still = stamp == s.poseStamp;
            for (const ColliderSlot* child : s.children)
                still = still && child->collider->GetTransform().WorldStamp() == child->childStamp &&
                        child->collider->Center() == child->childCenter;
            if (still) continue;
            s.poseStamp = stamp;
            for (ColliderSlot* child : s.children) {
                child->childStamp = child->collider->GetTransform().WorldStamp();
                child->childCenter = child->collider->Center();
            }
            const btTransform pose = BodyPose(s);
            if (s.kinematicInWorld) {
                // Bullet reads a kinematic body's pose from its motion state in the step and
                // derives its velocity from the change. Setting the world transform directly would
                // lose that velocity, and with it the push on dynamic bodies.
                s.motion->setWorldTransform(pose);
            } else {
                const Transform& t = s.rigidbody->GetTransform();
                // Exact comparison is intended: the written values were read back from the
                // transform, so any difference means that something other than physics moved the
                // object. Velocity is kept across the teleport.
                if (t.Position() != s.writtenPosition || t.Rotation() != s.writtenRotation) {
                    s.body->setWorldTransform(pose);
                    s.body->setInterpolationWorldTransform(pose);
                    s.body->activate(true);
                    s.writtenPosition = t.Position();
                    s.writtenRotation = t.Rotation();
                }
            }
            // Children that moved relative to their body (re-posed sub-objects).
            bool changed = false;
            for (int i = 0; i < static_cast<int>(s.children.size()); ++i) {
                const btTransform local = ChildPose(s, *s.children[i], pose);
                const btTransform& old = s.compound->getChildTransform(i);
                // Tolerant: rounding in the scene's matrices must not churn the compound.
                if ((local.getOrigin() - old.getOrigin()).length2() > 1e-8f ||
                    std::abs(std::abs(local.getRotation().dot(old.getRotation())) - 1.0f) > 1e-7f) {
                    // False postpones the bounds, which are then recomputed once after the loop
                    // rather than per child.
                    s.compound->updateChildTransform(i, local, false);
                    changed = true;
                }
            }
            if (changed) s.compound->recalculateLocalAabb();
        }
    }
    // Runs last because constraints need the final bodies, poses and generations of this Sync.
    RebuildJoints();
    // Rebuilding sets this flag again through MarkBodyDirty, so it can be cleared only at the end.
    structureDirty = false;
}

void PhysicsWorldImpl::WriteBackDynamicBodies() {
    // Sleeping bodies are left out because their pose has not changed, and kinematic ones because
    // the scene drives them.
    std::vector<std::pair<int, BodySlot*>> moving;
    for (auto& b : bodies)
        if (b->inWorld && !b->kinematicInWorld && b->body->isActive())
            moving.emplace_back(Depth(b->rigidbody->GetGameObject()), b.get());
    // Parents first: a child's world pose is only right once its parent has been placed.
    std::stable_sort(moving.begin(), moving.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [depth, s] : moving) {
        const btTransform& pose = s->body->getWorldTransform();
        const Quat rotation = glm::normalize(FromBt(pose.getRotation()));
        Transform& t = s->rigidbody->GetTransform();
        t.SetRotation(rotation);
        // Takes the centre of mass offset away again, so rotation must be known first. A body at
        // (0, 5, 0) with offset (0, 1, 0) and no rotation puts the object at (0, 4, 0).
        t.SetPosition(FromBt(pose.getOrigin()) - rotation * s->centerOfMass);
        // Read back rather than copied, because the transform may round the values through its
        // parent and Sync compares them exactly.
        s->writtenPosition = t.Position();
        s->writtenRotation = t.Rotation();
    }
}

// Marks the pairs found in this step's contacts, then compares with the remembered ones. Lists of
// exits and enters are gathered before any handler runs, since handlers can change triggerPairs
// and break an iteration over it.
void PhysicsWorldImpl::UpdateTriggers() {
    for (auto& [key, pair] : triggerPairs) pair.seen = false;
    const int manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0) continue;
        const Side a = Describe(m->getBody0());
        const Side b = Describe(m->getBody1());
        if (!a.trigger && !b.trigger) continue;
        for (int p = 0; p < m->getNumContacts(); ++p) {
            const btManifoldPoint& pt = m->getContactPoint(p);
            // Bullet also keeps contact points for shapes that are close but still apart; a
            // positive distance is such a gap and not an overlap.
            if (pt.getDistance() > 0.0f) continue;
            ColliderSlot* ca = a.single ? a.single : ChildSlot(a.body, pt.m_index0);
            ColliderSlot* cb = b.single ? b.single : ChildSlot(b.body, pt.m_index1);
            // Layers are tested again per collider, so a contact whose two layers ignore each
            // other does not mark the pair as seen.
            if (!ca || !cb || ca == cb || !LayersCollide(this, ca->layer, cb->layer)) continue;
            Collider& x = *ca->collider;
            Collider& y = *cb->collider;
            auto [it, added] = triggerPairs.try_emplace(MakeKey(x, y));
            if (added) {
                const bool xFirst = KeyOf(x) < KeyOf(y);
                it->second.a = xFirst ? &x : &y;
                it->second.b = xFirst ? &y : &x;
            }
            it->second.seen = true;
        }
    }

    std::vector<TriggerPair> exits;
    std::vector<PairKey> enters;
    for (auto it = triggerPairs.begin(); it != triggerPairs.end();) {
        if (!it->second.seen) {
            exits.push_back(it->second);
            it = triggerPairs.erase(it);
            continue;
        }
        // Pairs that have already told both sides stay silent, which is what makes an enter come
        // once.
        if (!it->second.enteredA || !it->second.enteredB) enters.push_back(it->first);
        ++it;
    }
    for (const TriggerPair& p : exits) SendExit(p);
    for (const PairKey& key : enters) {
        // Handlers run in between: look the pair up again each time.
        auto it = triggerPairs.find(key);
        if (it == triggerPairs.end()) continue;
        if (!it->second.enteredA) {
            // Set before delivery. If the handler disables a collider, DeliverExitsFor finds the
            // flag and sends the matching exit to this side; the other side, not yet told, gets
            // neither event.
            it->second.enteredA = true;
            Collider* x = it->second.a.Get();
            Collider* y = it->second.b.Get();
            if (x && y) Deliver(*x, *y, true);
        }
        // The first handler may have removed the pair, which makes the old iterator invalid.
        it = triggerPairs.find(key);
        if (it == triggerPairs.end()) continue;
        if (!it->second.enteredB) {
            it->second.enteredB = true;
            Collider* x = it->second.a.Get();
            Collider* y = it->second.b.Get();
            if (x && y) Deliver(*y, *x, true);
        }
    }
}

// Takes a copy of a pair already erased from the map, so handlers cannot disturb it. A side hears
// of the exit only if it was told of the enter, and the Refs are checked again because the first
// handler may have destroyed a collider.
void PhysicsWorldImpl::SendExit(const TriggerPair& p) {
    Collider* x = p.a.Get();
    Collider* y = p.b.Get();
    if (!x || !y) return;
    if (p.enteredA) Deliver(*x, *y, false);
    if (p.enteredB && p.b.Get() && p.a.Get()) Deliver(*y, *x, false);
}

void PhysicsWorldImpl::DeliverExitsFor(const Collider& c) {
    const uint64_t key = KeyOf(c);
    std::vector<TriggerPair> exits;
    for (auto it = triggerPairs.begin(); it != triggerPairs.end();) {
        if (it->first.a == key || it->first.b == key) {
            exits.push_back(it->second);
            // Erasing before delivery keeps a nested removal of the same collider from sending
            // these exits again.
            it = triggerPairs.erase(it);
        } else {
            ++it;
        }
    }
    for (const TriggerPair& p : exits) SendExit(p);
}

void PhysicsWorldImpl::Step(float dt) {
    Sync(true);
    g_stepping = this;
    // With 0 substeps Bullet advances exactly dt in one step, without its own accumulator or
    // interpolation; the engine already supplies fixed steps.
    world->stepSimulation(dt, 0);
    g_stepping = nullptr;
    // Transforms are written before the trigger pass, so handlers see the poses that this step
    // produced.
    WriteBackDynamicBodies();
    UpdateTriggers();
}

// --- Queries ---------------------------------------------------------------------------------

namespace {

struct ClosestRay final : btCollisionWorld::RayResultCallback {
    uint32_t mask = 0;
    bool hitTriggers = false;
    ColliderSlot* hit = nullptr;
    btVector3 normal{0, 0, 0};

    // Reads the layer from the object rather than from the slot, so a change since the last Sync
    // already counts. The range is checked before the shift, and colliders being destroyed are
    // skipped.
    bool Accept(const ColliderSlot* s) const {
        if (!s || !s->collider || s->collider->IsDestroying()) return false;
        if (s->isTrigger && !hitTriggers) return false;
        const int layer = s->collider->GetGameObject().Layer();
        return layer >= 0 && layer < 32 && ((mask >> layer) & 1u) != 0;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const Side side = Describe(static_cast<btCollisionObject*>(proxy->m_clientObject));
        // A compound passes here as a whole because its children may differ in layer;
        // addSingleResult then tests the child that was hit.
        return side.single ? Accept(side.single) : side.body != nullptr;  // compound children checked per hit
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        const Side side = Describe(r.m_collisionObject);
        ColliderSlot* s = side.single;
        // For a compound Bullet reports the child's index in m_triangleIndex.
        if (!s && r.m_localShapeInfo) s = ChildSlot(side.body, r.m_localShapeInfo->m_triangleIndex);
        // Returning the unchanged fraction rejects the hit without shortening the ray, so
        // colliders behind a masked one can still be found.
        if (!Accept(s) || r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        hit = s;
        normal = normalInWorldSpace
                     ? r.m_hitNormalLocal
                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
};

}  // namespace

std::optional<RaycastHit> PhysicsWorldImpl::Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                                    uint32_t mask, bool hitTriggers) {
    // Builds colliders added since the last step, without moving the others.
    if (structureDirty) Sync(false);
    // An infinite distance cannot be turned into an end point, so the ray is cut at a million
    // units. A distance of 0 then gives no hit.
    const float length = std::min(maxDistance, 1.0e6f);
    if (length <= 0.0f) return std::nullopt;
    const Vec3 dir = glm::normalize(direction);
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * length);
    ClosestRay cb;
    cb.mask = mask;
    cb.hitTriggers = hitTriggers;
    world->rayTest(from, to, cb);
    if (!cb.hit) return std::nullopt;
    RaycastHit hit;
    // The fraction runs from 0 to 1 along the ray: 0.25 of a length of 10 is a distance of 2.5.
    hit.distance = cb.m_closestHitFraction * length;
    hit.point = origin + dir * hit.distance;
    // A normal too short to normalize is replaced by one facing back along the ray, so callers get
    // a unit vector.
    hit.normal = glm::length(FromBt(cb.normal)) > 1e-6f ? glm::normalize(FromBt(cb.normal)) : -dir;
    hit.collider = cb.hit->collider;
    hit.rigidbody = cb.hit->body ? cb.hit->body->rigidbody : nullptr;
    return hit;
}

}  // namespace Platform::detail

// =================================================================================================

namespace Platform {

PhysicsWorld::PhysicsWorld() : _impl(std::make_unique<detail::PhysicsWorldImpl>()) {}
// Defined here because the header only declares PhysicsWorldImpl, and unique_ptr needs the full
// type to delete it.
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::OnFixedStep(float fixedDelta) { _impl->Step(fixedDelta); }

void PhysicsWorld::OnObjectDestroyed(Object& object) {
    // Normally gone already (OnDisable); this covers components freed while still registered.
    if (auto* c = dynamic_cast<Collider*>(&object))
        _impl->RemoveCollider(*c, true);
    else if (auto* r = dynamic_cast<Rigidbody*>(&object))
        _impl->RemoveBody(*r);
    else if (auto* j = dynamic_cast<CharacterJoint*>(&object))
        _impl->RemoveJoint(*j);
}

Vec3 PhysicsWorld::Gravity() const { return _impl->gravity; }
void PhysicsWorld::SetGravity(Vec3 gravity) {
    // A NaN or infinite value would spread into the velocity and pose of every body that uses
    // gravity.
    if (!detail::IsFinite(gravity)) {
        Console::Warning("Physics.SetGravity: gravity must be finite; unchanged");
        return;
    }
    _impl->SetGravity(gravity);
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a >= Layers::Count || b < 0 || b >= Layers::Count) {
        Console::Warning("Physics.IgnoreLayerCollision: layers must be 0..31 (got " + std::to_string(a) +
                         ", " + std::to_string(b) + "); unchanged");
        return;
    }
    const bool before = GetIgnoreLayerCollision(a, b);
    if (before == ignore) return;
    // Both rows change together to keep the matrix symmetric, because Bullet may hand over a pair
    // in either order. Ignoring 3 and 9 clears bit 9 of row 3 and bit 3 of row 9.
    if (ignore) {
        _impl->collisionMatrix[a] &= ~(1u << b);
        _impl->collisionMatrix[b] &= ~(1u << a);
    } else {
        _impl->collisionMatrix[a] |= 1u << b;
        _impl->collisionMatrix[b] |= 1u << a;
    }
    // The next Sync then drops cached contacts and wakes dynamic bodies, so resting ones react
    // too. Calls that change nothing return earlier and avoid this cost.
    _impl->matrixChanged = true;
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    if (a < 0 || a >= Layers::Count || b < 0 || b >= Layers::Count) return false;
    return ((_impl->collisionMatrix[a] >> b) & 1u) == 0;
}

std::optional<RaycastHit> PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                                uint32_t layerMask, TriggerQuery triggers) {
    // Infinity passes as a distance and is capped later; NaN needs its own test because it
    // compares false with everything.
    if (!detail::IsFinite(origin) || !detail::IsFinite(direction) || glm::length(direction) < 1e-8f ||
        std::isnan(maxDistance) || maxDistance < 0.0f) {
        Console::Warning(
            "Physics.Raycast: needs a finite origin, a non-zero direction and a distance of 0 or more");
        return std::nullopt;
    }
    return _impl->Raycast(origin, direction, maxDistance, layerMask, triggers == TriggerQuery::Collide);
}

void PhysicsWorld::SyncTransforms() { _impl->Sync(true); }

size_t PhysicsWorld::TriggerPairCount() const { return _impl->triggerPairs.size(); }

// --- Facade --------------------------------------------------------------------------------------

namespace {
PhysicsWorld& World() { return Engine::Get().GetService<PhysicsWorld>(); }
}  // namespace

Vec3 Physics::Gravity() { return World().Gravity(); }
void Physics::SetGravity(Vec3 gravity) { World().SetGravity(gravity); }
void Physics::IgnoreLayerCollision(int a, int b, bool ignore) { World().IgnoreLayerCollision(a, b, ignore); }
bool Physics::GetIgnoreLayerCollision(int a, int b) { return World().GetIgnoreLayerCollision(a, b); }
std::optional<RaycastHit> Physics::Raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask,
                                           TriggerQuery triggers) {
    return World().Raycast(origin, direction, maxDistance, layerMask, triggers);
}
void Physics::SyncTransforms() { World().SyncTransforms(); }

int Physics::DefineLayer(std::string_view name) {
    if (name.empty()) {
        Console::Warning("Physics.DefineLayer: a layer needs a name");
        return -1;
    }
    // An existing name is returned wherever it sits, even below 8, so repeated calls with one name
    // give the same layer.
    if (const int existing = Layers::NameToLayer(name); existing >= 0) return existing;
    for (int i = 8; i < Layers::Count; ++i) {
        if (Layers::LayerToName(i).empty()) {
            Layers::SetName(i, std::string(name));
            return i;
        }
    }
    Console::Warning("Physics.DefineLayer: no free layer left for '" + std::string(name) + "'");
    return -1;
}

uint32_t Physics::LayerMask(std::initializer_list<std::string_view> names) {
    uint32_t mask = 0;
    for (std::string_view name : names) {
        const int layer = Layers::NameToLayer(name);
        if (layer < 0) {
            Console::Warning("Physics.LayerMask: no layer is named '" + std::string(name) + "'");
            continue;
        }
        // If two names stand for layers 8 and 9, the mask is 0x300. Unknown names are skipped
        // above because shifting by -1 is undefined.
        mask |= 1u << layer;
    }
    return mask;
}

void RegisterPhysicsComponents() {
    ComponentRegistry::Register<BoxCollider>("BoxCollider");
    ComponentRegistry::Register<SphereCollider>("SphereCollider");
    ComponentRegistry::Register<CapsuleCollider>("CapsuleCollider");
    ComponentRegistry::Register<Rigidbody>("Rigidbody");
    ComponentRegistry::Register<CharacterJoint>("CharacterJoint");
    ComponentRegistry::Register<Ragdoll>("Ragdoll");
}

}  // namespace Platform
