/*
 * Runs small physics scenes through the engine and checks the outcome against hand-worked
 * geometry. A test typically places objects with the helpers Box and Body, changes transforms or
 * settings, advances the engine, and then reads positions, velocities, ray hits or the event lists
 * kept by TriggerLog. Changes are made between ticks, and trigger events show up in the logs as
 * the engine steps. Tolerances allow for the distance covered in a few steps and for contacts that
 * settle slightly off the ideal height.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Layers.h"
#include "platform/core/Template.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Ragdoll.h"
#include "platform/physics/Rigidbody.h"

using namespace Platform;

namespace {

/// Records trigger events as "enter:Other" / "exit:Other".
struct TriggerLog : Component {
    // Kept in delivery order, so comparing the whole list checks order and duplicates as well as
    // content.
    std::vector<std::string> events;
    void OnTriggerEnter(Collider& other) override {
        events.push_back("enter:" + other.GetGameObject().Name());
    }
    void OnTriggerExit(Collider& other) override { events.push_back("exit:" + other.GetGameObject().Name()); }
    size_t Count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
};

// Without a call to Body the result is a collider with no Rigidbody, which serves as fixed
// scenery. The size is local, so a later scale multiplies it.
GameObject* Box(const std::string& name, Vec3 position, Vec3 size, bool trigger = false) {
    GameObject* go = GameObject::Create(name);
    go->GetTransform().SetPosition(position);
    auto* box = go->AddComponent<BoxCollider>();
    box->SetSize(size);
    box->SetIsTrigger(trigger);
    return go;
}

// Dynamic unless asked otherwise. A kinematic body goes where its transform is put instead of
// falling.
Rigidbody* Body(GameObject* go, bool kinematic = false) {
    auto* body = go->AddComponent<Rigidbody>();
    body->SetIsKinematic(kinematic);
    return body;
}

// GoogleTest builds a new fixture for each test, so objects are made in an Engine that no other
// test has stepped.
class PhysicsTest : public ::testing::Test {
protected:
    Engine engine;
};

// ---------------------------------------------------------------------------------------------

TEST_F(PhysicsTest, DynamicBodiesFallOntoAStaticBoxAndRest) {
    struct Case {
        const char* name;
        Vec3 scale;
        float restHeight;  // of the object's origin on a ground whose top is at y = 0.5
    };
    // Rest height is the ground's top at 0.5 plus half the shape's height: 0.5 + 0.5 = 1.0 for the
    // plain box and the sphere, 0.5 + 1.0 = 1.5 for the doubled box and the capsule of height 2.
    const Case cases[] = {
        {"box", Vec3(1.0f), 1.0f},
        {"scaled box", Vec3(2.0f), 1.5f},
        {"sphere", Vec3(1.0f), 1.0f},
        {"capsule", Vec3(1.0f), 1.5f},
    };
    Box("Ground", {0, 0, 0}, {40, 1, 40});
    std::vector<Ref<GameObject>> dropped;
    float x = -15.0f;
    for (const Case& c : cases) {
        GameObject* go = GameObject::Create(c.name);
        go->GetTransform().SetPosition({x, 4.0f, 0.0f});
        go->GetTransform().SetLocalScale(c.scale);
        // The objects stand at x = -15, -9, -3 and 3, all over the 40-wide ground and too far
        // apart to touch one another.
        x += 6.0f;
        if (std::string(c.name) == "sphere")
            go->AddComponent<SphereCollider>();  // radius 0.5
        else if (std::string(c.name) == "capsule")
            go->AddComponent<CapsuleCollider>();  // radius 0.5, height 2, along Y
        else
            go->AddComponent<BoxCollider>();
        Body(go);
        // Pushed in table order, because the checks below use the same index for the object and
        // its case.
        dropped.emplace_back(go);
    }
    // Long enough to see movement but too short to land: at about 9.8 gravity the drop is near
    // 0.44, so y is around 3.56.
    engine.RunFor(0.3);
    for (const auto& d : dropped) EXPECT_LT(d->GetTransform().Position().y, 3.8f) << d->Name() << " falls";
    engine.RunFor(4.0);
    for (size_t i = 0; i < dropped.size(); ++i) {
        const Vec3 p = dropped[i]->GetTransform().Position();
        EXPECT_NEAR(p.y, cases[i].restHeight, 0.06f) << cases[i].name;
        EXPECT_LT(glm::length(dropped[i]->GetComponent<Rigidbody>()->Velocity()), 0.05f) << cases[i].name;
    }
}

TEST_F(PhysicsTest, KinematicBodyMovedByTransformEntersAndExitsATriggerOnce) {
    GameObject* gate = Box("Gate", {0, 0, 0}, {1, 2, 1}, true);
    auto* gateLog = gate->AddComponent<TriggerLog>();
    GameObject* player = Box("Player", {-5, 0, 0}, {0.5f, 0.5f, 0.5f});
    Body(player, true);
    auto* playerLog = player->AddComponent<TriggerLog>();
    // A collider-only object crossing the same trigger reports nothing: no Rigidbody on either.
    GameObject* prop = Box("Prop", {-5, 0, 0.2f}, {0.5f, 0.5f, 0.5f});
    // Prop also overlaps Player, 0.2 apart in z against a combined half depth of 0.5. Both
    // colliders are solid, so that overlap adds no trigger events either.
    auto* propLog = prop->AddComponent<TriggerLog>();

    std::vector<int> enteredAtStep;
    for (int frame = 0; frame < 120; ++frame) {
        // Runs from -5 at frame 0 to exactly 5 at frame 119, about 0.084 per frame. The tolerance
        // of 0.25 below therefore allows roughly three frames of delay.
        const float px = -5.0f + 10.0f * frame / 119.0f;
        player->GetTransform().SetPosition({px, 0, 0});
        prop->GetTransform().SetPosition({px, 0, 0.2f});
        // Comparing the count around a single tick ties an event to the frame that caused it.
        // Enter and exit in the same tick would be stored as one frame, and the size check below
        // would then fail.
        const size_t before = gateLog->events.size();
        engine.Tick();
        if (gateLog->events.size() > before) enteredAtStep.push_back(frame);
    }
    EXPECT_EQ(gateLog->events, (std::vector<std::string>{"enter:Player", "exit:Player"}));
    EXPECT_EQ(playerLog->events, (std::vector<std::string>{"enter:Gate", "exit:Gate"}));
    EXPECT_TRUE(propLog->events.empty());
    ASSERT_EQ(enteredAtStep.size(), 2u);
    // Entered when the boxes first overlap (|x| < 0.75), left when they stop overlapping.
    const float enterX = -5.0f + 10.0f * enteredAtStep[0] / 119.0f;
    const float exitX = -5.0f + 10.0f * enteredAtStep[1] / 119.0f;
    EXPECT_NEAR(enterX, -0.75f, 0.25f);
    EXPECT_NEAR(exitX, 0.75f, 0.25f);
    // After the exit the world must not keep a record of the pair.
    EXPECT_EQ(engine.GetService<PhysicsWorld>().TriggerPairCount(), 0u);
}

TEST_F(PhysicsTest, ATriggerSlidingAlongASlantedOneExitsWhereTheyPart) {
    // A long thin trigger turned away from the path; a kinematic box runs along the path past
    // its near end. They part where the slant has moved the trigger's inner face beyond the box.
    struct Case {
        float yaw;
        float exitZ;  // where the box's back face meets the trigger's inner face
    };
    // At yaw 0 the rail ends at z = 10 and the runner's half depth is 0.25, giving 10.25. At yaw 3
    // the rail's inner face starts about 0.3 inside the runner's side at x = 0.75 and crosses it
    // near 0.3 / tan(3°) = 5.72, so the runner's centre is then at about 5.97.
    const Case cases[] = {{0.0f, 10.25f}, {3.0f, 5.98f}, {20.0f, 1.07f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("yaw " + std::to_string(c.yaw));
        GameObject* pivot = GameObject::Create("Pivot");
        pivot->GetTransform().SetPosition({0.5f, 0, 0});
        pivot->GetTransform().SetLocalEulerAngles({0, c.yaw, 0});
        GameObject* rail = Box("Rail", {0, 0, 0}, {0.1f, 0.2f, 10}, true);
        rail->GetTransform().SetParent(pivot, false);
        // Half the rail's length of 10, which puts its near end at the pivot, so that the yaw
        // swings only the far end sideways.
        rail->GetTransform().SetLocalPosition({0, 0, 5});
        GameObject* runner = Box("Runner", {0, 0, -1}, {1.5f, 0.3f, 0.5f}, true);
        Body(runner, true);
        auto* log = runner->AddComponent<TriggerLog>();
        // A negative value means no exit yet. This works because the runner first has to reach the
        // rail at z = 0, so a real exit happens at a positive z.
        float exitedAt = -1.0f;
        for (int step = 0; step < 120 && exitedAt < 0.0f; ++step) {
            // The last step reaches z = 13.28, beyond the longest case at 10.25. One step is 0.12,
            // so the tolerance of 0.3 covers two and a half steps.
            const float z = -1.0f + 0.12f * static_cast<float>(step);
            runner->GetTransform().SetPosition({0, 0, z});
            engine.Tick();
            if (log->Count("exit:Rail") > 0) exitedAt = z;
        }
        EXPECT_EQ(log->Count("enter:Rail"), 1u);
        EXPECT_NEAR(exitedAt, c.exitZ, 0.3f);
        // The rail goes with its parent pivot. The tick that follows lets the engine deal with the
        // removal before the next case places new objects in the same spot.
        Destroy(pivot);
        Destroy(runner);
        engine.Tick();
    }
}

TEST_F(PhysicsTest, TriggerExitsWhenTheOtherSideGoesAway) {
    enum class Way { DestroyObject, Deactivate, DisableCollider, DestroyCollider };
    for (Way way : {Way::DestroyObject, Way::Deactivate, Way::DisableCollider, Way::DestroyCollider}) {
        // A failure shows the number of the case, from 0 for DestroyObject to 3 for
        // DestroyCollider.
        SCOPED_TRACE(static_cast<int>(way));
        GameObject* zone = Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
        auto* zoneLog = zone->AddComponent<TriggerLog>();
        // The item starts at the centre of the zone and never moves, so an exit can come only from
        // the change made in the switch.
        GameObject* item = Box("Item", {0, 0, 0}, {0.5f, 0.5f, 0.5f});
        Body(item, true);
        auto* itemLog = item->AddComponent<TriggerLog>();
        engine.RunFrames(3);
        ASSERT_EQ(zoneLog->events, (std::vector<std::string>{"enter:Item"}));

        switch (way) {
            case Way::DestroyObject:
                Destroy(item);
                break;
            case Way::Deactivate:
                item->SetActive(false);
                break;
            case Way::DisableCollider:
                item->GetComponent<Collider>()->SetEnabled(false);
                break;
            case Way::DestroyCollider:
                Destroy(item->GetComponent<Collider>());
                break;
        }
        engine.RunFrames(5);
        EXPECT_EQ(zoneLog->events, (std::vector<std::string>{"enter:Item", "exit:Item"}));
        if (way == Way::DisableCollider || way == Way::DestroyCollider) {  // the item itself still listens
            EXPECT_EQ(itemLog->events, (std::vector<std::string>{"enter:Zone", "exit:Zone"}));
        }
        // The item is still inside when it wakes, which must count as a new contact: a second
        // enter, with no second exit.
        if (way == Way::Deactivate) {
            item->SetActive(true);
            engine.RunFrames(3);
            EXPECT_EQ(zoneLog->Count("enter:Item"), 2u);
            EXPECT_EQ(zoneLog->Count("exit:Item"), 1u);
        }
        Destroy(zone);
        // In the DestroyObject case the item was already destroyed above, so its pointer must not
        // be used again here.
        if (way != Way::DestroyObject) Destroy(item);
        engine.RunFrames(2);
    }
}

/// Collects what enters and hides it at once, as a pickup does.
struct Collector : TriggerLog {
    // Logs before hiding, so the enter is on record ahead of the exit that the deactivation
    // causes.
    void OnTriggerEnter(Collider& other) override {
        TriggerLog::OnTriggerEnter(other);
        other.GetGameObject().SetActive(false);
    }
};

TEST_F(PhysicsTest, HandlersMayDisableObjectsWhileEventsAreDelivered) {
    GameObject* collector = Box("Collector", {0, 0, 0}, {2, 2, 2}, true);
    auto* log = collector->AddComponent<Collector>();
    std::vector<TriggerLog*> itemLogs;
    // All three coins overlap the collector from the start, so their enters fall due together
    // while the handler is switching objects off.
    for (const char* name : {"Coin1", "Coin2", "Coin3"}) {
        GameObject* coin = Box(name, {0, 0, 0}, {0.3f, 0.3f, 0.3f});
        Body(coin, true);
        itemLogs.push_back(coin->AddComponent<TriggerLog>());
    }
    engine.RunFrames(3);
    // Each exit comes straight after its own enter, before the next coin is handled, because
    // deactivating the coin ends the contact at once.
    EXPECT_EQ(log->events, (std::vector<std::string>{"enter:Coin1", "exit:Coin1", "enter:Coin2", "exit:Coin2",
                                                     "enter:Coin3", "exit:Coin3"}));
    for (TriggerLog* l : itemLogs) EXPECT_TRUE(l->events.empty()) << "hidden before its own turn came";
    EXPECT_EQ(engine.GetService<PhysicsWorld>().TriggerPairCount(), 0u);
}

TEST_F(PhysicsTest, TriggerEventsReachTheRigidbodyObjectOfAChildCollider) {
    // A player body with a child trigger (leg-width probe) touching a static rail.
    GameObject* player = GameObject::Create("Player");
    // The player has a body but no collider of its own. Its events can come only through the child
    // probe, which belongs to this body.
    Body(player, true);
    auto* playerLog = player->AddComponent<TriggerLog>();
    GameObject* probe = Box("PipeTrigger", {0, 0, 0}, {1, 0.2f, 0.2f}, true);
    probe->GetTransform().SetParent(player);
    auto* probeLog = probe->AddComponent<TriggerLog>();
    GameObject* rail = Box("Rail", {1.2f, 0, 0}, {0.2f, 0.2f, 4});
    auto* railLog = rail->AddComponent<TriggerLog>();

    engine.RunFrames(3);
    EXPECT_TRUE(railLog->events.empty()) << "the probe is 1 wide and does not reach the rail yet";
    // The rail's near face is at 1.2 - 0.1 = 1.1. The probe reaches 0.5 at scale 1 and 1.2 at
    // scale 2.4, so the scale alone starts and ends the contact.
    probe->GetTransform().SetLocalScale({2.4f, 1, 1});  // the legs grow: the probe widens
    engine.RunFrames(3);
    EXPECT_EQ(probeLog->events, (std::vector<std::string>{"enter:Rail"}));
    EXPECT_EQ(playerLog->events, (std::vector<std::string>{"enter:Rail"}));
    // The rail is told about the collider that touched it, so the name is that of the probe and
    // not of the player that owns the body.
    EXPECT_EQ(railLog->events, (std::vector<std::string>{"enter:PipeTrigger"}));
    probe->GetTransform().SetLocalScale({1, 1, 1});
    engine.RunFrames(3);
    EXPECT_EQ(railLog->events, (std::vector<std::string>{"enter:PipeTrigger", "exit:PipeTrigger"}));
    EXPECT_EQ(playerLog->Count("exit:Rail"), 1u);
}

TEST_F(PhysicsTest, ExplosionPushesBodiesAwayWithFalloff) {
    // With no gravity, the velocities read below come from the explosion alone.
    Physics::SetGravity({0, 0, 0});
    struct Brick {
        Vec3 position;
        Ref<Rigidbody> body;
    };
    std::vector<Brick> bricks;
    // The last brick lies at 40, outside the blast radius of 30, and must stay still.
    for (Vec3 p : {Vec3(1, 0, 0), Vec3(3, 0, 0), Vec3(0, 0, -2), Vec3(-2, 1, 0), Vec3(40, 0, 0)})
        bricks.push_back({p, nullptr});
    for (Brick& b : bricks) {
        GameObject* go = Box("Brick", b.position, {0.5f, 0.5f, 0.5f});
        b.body = Body(go, true);  // bricks wait in the wall as kinematic bodies
    }
    engine.RunFrames(2);
    for (Brick& b : bricks) {  // blown away: dynamic, then one instant explosion impulse
        b.body->SetIsKinematic(false);
        b.body->AddExplosionForce(5.0f, {0, 0, 0}, 30.0f, 0.0f, ForceMode::Impulse);
    }
    // No tick has run since the push, so Velocity() has to show the impulse immediately.
    for (Brick& b : bricks) {
        const Vec3 v = b.body->Velocity();
        if (glm::length(b.position) > 30.0f) {
            EXPECT_EQ(v, Vec3(0.0f)) << "beyond the radius";
            continue;
        }
        // The push fades linearly with distance from the centre. The brick at distance 3 gets 5 *
        // (1 - 3/30) = 4.5, and one at 30 would get nothing.
        const float expected = 5.0f * (1.0f - glm::length(b.position) / 30.0f);  // mass 1
        EXPECT_NEAR(glm::length(v), expected, 1e-3f);
        // A cosine above 0.999 keeps the direction within about 2.6 degrees of straight outwards.
        EXPECT_GT(glm::dot(glm::normalize(v), glm::normalize(b.position)), 0.999f);
    }
    const Vec3 before = bricks[0].body->GetTransform().Position();
    engine.RunFor(0.5);
    EXPECT_GT(bricks[0].body->GetTransform().Position().x, before.x + 1.0f);

    // An upward modifier lifts a body lying level with the centre.
    GameObject* flat = Box("Flat", {2, 0, 0}, {0.5f, 0.5f, 0.5f});
    Rigidbody* flatBody = Body(flat);
    // The body is level with the centre, so without the modifier of 1 the push would run along X
    // only. The modifier must turn the push upwards without changing its strength of 10.
    flatBody->AddExplosionForce(10.0f, {0, 0, 0}, 0.0f, 1.0f, ForceMode::VelocityChange);
    const Vec3 v = flatBody->Velocity();
    EXPECT_NEAR(glm::length(v), 10.0f, 1e-3f) << "radius 0: full force at any distance";
    EXPECT_GT(v.y, 1.0f);
}

TEST_F(PhysicsTest, IgnoredLayersPassThroughAndCollideAgainWhenRestored) {
    const int ground = Physics::DefineLayer("Ground");
    const int ragdoll = Physics::DefineLayer("Ragdoll");
    ASSERT_GE(ground, 8);
    ASSERT_NE(ground, ragdoll);
    EXPECT_EQ(Physics::DefineLayer("Ground"), ground) << "defining twice returns the same layer";
    GameObject* floor = Box("Floor", {0, 0, 0}, {10, 1, 10});
    floor->SetLayer(ground);
    GameObject* still =
        Box("Still", {3, 1.2f, 0}, {0.5f, 0.5f, 0.5f});  // a ragdoll body resting on the floor
    still->SetLayer(ragdoll);
    Body(still);
    engine.RunFor(1.0);
    const float restY = still->GetTransform().Position().y;
    // The floor's top at 0.5 plus the box's half height of 0.25.
    EXPECT_NEAR(restY, 0.75f, 0.05f);

    // Still already rests on the floor, so the new rule has to end an existing contact and not
    // just filter new ones.
    Physics::IgnoreLayerCollision(ground, ragdoll, true);
    // The layers are passed in the opposite order on purpose, as the rule holds for the pair and
    // not for a direction.
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(ragdoll, ground));
    GameObject* falling = Box("Falling", {0, 3, 0}, {0.5f, 0.5f, 0.5f});
    falling->SetLayer(ragdoll);
    Body(falling);
    GameObject* other = Box("OtherLayer", {-3, 3, 0}, {0.5f, 0.5f, 0.5f});
    Body(other);
    engine.RunFor(1.0);
    // The floor's underside is at -0.5, so a centre below that has gone through and is not merely
    // sunk in.
    EXPECT_LT(falling->GetTransform().Position().y, -0.5f) << "passes through the floor";
    EXPECT_LT(still->GetTransform().Position().y, restY - 0.5f) << "a resting body drops through too";
    EXPECT_NEAR(other->GetTransform().Position().y, 0.75f, 0.05f) << "other layers still land";

    Physics::IgnoreLayerCollision(ground, ragdoll, false);
    GameObject* later = Box("Later", {0, 3, 2}, {0.5f, 0.5f, 0.5f});
    later->SetLayer(ragdoll);
    Body(later);
    engine.RunFor(1.5);
    EXPECT_NEAR(later->GetTransform().Position().y, 0.75f, 0.05f) << "lands once restored";

    // Triggers follow the matrix as well.
    GameObject* zone = Box("Zone", {20, 0, 0}, {2, 2, 2}, true);
    zone->SetLayer(ground);
    auto* log = zone->AddComponent<TriggerLog>();
    GameObject* mover = Box("Mover", {20, 0, 0}, {0.5f, 0.5f, 0.5f});
    mover->SetLayer(ragdoll);
    Body(mover, true);
    // Set before the first step, so the overlap starts out ignored. Lifting the rule must then
    // produce the enter although nothing moves.
    Physics::IgnoreLayerCollision(ground, ragdoll, true);
    engine.RunFrames(3);
    EXPECT_TRUE(log->events.empty());
    Physics::IgnoreLayerCollision(ground, ragdoll, false);
    engine.RunFrames(3);
    EXPECT_EQ(log->events, (std::vector<std::string>{"enter:Mover"}));
    // Moving the mover onto an ignored layer while inside ends the contact.
    const int ghost = Physics::DefineLayer("Ghost");
    Physics::IgnoreLayerCollision(ground, ghost, true);
    // The mover is still on the Ragdoll layer, so ignoring Ghost must leave its contact alone.
    // Only the layer change below may end it.
    engine.RunFrames(3);
    EXPECT_EQ(log->events.size(), 1u);
    mover->SetLayer(ghost);
    engine.RunFrames(3);
    EXPECT_EQ(log->events, (std::vector<std::string>{"enter:Mover", "exit:Mover"}));
}

TEST_F(PhysicsTest, RaycastFindsTheGroundBelowWithLayersAndTriggers) {
    const int ground = Physics::DefineLayer("Ground");
    GameObject* floor = Box("Floor", {0, 0, 0}, {10, 1, 10});
    floor->SetLayer(ground);
    // Hangs between the ray's start at y = 5 and the floor, so whether triggers count decides
    // which of the two is hit.
    Box("Sensor", {0, 2, 0}, {2, 0.5f, 2}, true);
    // A body whose child collider sits on its own layer.
    GameObject* crate = GameObject::Create("Crate");
    crate->GetTransform().SetPosition({4, 3, 0});
    Body(crate, true);
    GameObject* lid = Box("Lid", {4, 3, 0}, {1, 1, 1});
    lid->GetTransform().SetParent(crate);
    lid->SetLayer(ground);

    auto hit = Physics::Raycast({0, 5, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider->GetGameObject().Name(), "Floor") << "triggers are skipped by default";
    EXPECT_NEAR(hit->point.y, 0.5f, 1e-3f);
    // From y = 5 down to the floor's top at 0.5.
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    EXPECT_NEAR(hit->normal.y, 1.0f, 1e-3f);
    EXPECT_EQ(hit->rigidbody, nullptr);

    hit =
        Physics::Raycast({0, 5, 0}, {0, -1, 0}, Physics::Infinity, Physics::AllLayers, TriggerQuery::Collide);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider->GetGameObject().Name(), "Sensor");

    EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 4.0f)) << "too short";
    // Clearing the Ground bit removes the floor, the only solid collider under this ray.
    EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10.0f, Physics::AllLayers & ~(1u << ground)));
    EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, 1, 0}));

    hit = Physics::Raycast({4, 10, 0}, {0, -1, 0}, 20.0f, 1u << ground);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider->GetGameObject().Name(), "Lid");
    // The lid has no body of its own, so the hit reports the one on its parent. The point lies on
    // the lid's top, 3 + 0.5.
    EXPECT_EQ(hit->rigidbody, crate->GetComponent<Rigidbody>());
    EXPECT_NEAR(hit->point.y, 3.5f, 1e-3f);
    EXPECT_FALSE(Physics::Raycast({4, 10, 0}, {0, -1, 0}, 5.0f, 1u << 0)) << "the lid is not on Default";
}

TEST_F(PhysicsTest, KinematicBodyPushesDynamicBodiesAndDynamicBodiesCanBeTeleported) {
    Physics::SetGravity({0, 0, 0});
    GameObject* pusher = Box("Pusher", {-3, 0, 0}, {1, 1, 1});
    Body(pusher, true);
    GameObject* ball = GameObject::Create("Ball");
    ball->AddComponent<SphereCollider>();
    Rigidbody* ballBody = Body(ball);
    // Leaves X as the only free axis, so an off-centre contact cannot push the ball out of the
    // pusher's way.
    ballBody->SetConstraints(RigidbodyConstraints::FreezePositionY | RigidbodyConstraints::FreezePositionZ);
    for (int i = 0; i < 60; ++i) {
        // Sixty moves of 0.1 take the pusher from -3 to 3, through the ball's starting place at
        // the origin.
        pusher->GetTransform().Translate({0.1f, 0, 0});
        engine.Tick();
    }
    EXPECT_GT(ball->GetTransform().Position().x, 2.0f);
    EXPECT_NEAR(ball->GetTransform().Position().y, 0.0f, 1e-4f);
    EXPECT_NEAR(ball->GetTransform().Position().z, 0.0f, 1e-4f);

    // The ball still carries speed from the push and X is not frozen, so without this it would
    // drift away from 50 during the next frames.
    ballBody->SetVelocity({0, 0, 0});
    ball->GetTransform().SetPosition({50, 0, 0});
    engine.RunFrames(3);
    EXPECT_NEAR(ball->GetTransform().Position().x, 50.0f, 1e-3f);
}

TEST_F(PhysicsTest, RagdollHangsKinematicThenGoesLimpWithJointsHolding) {
    GameObject* root = GameObject::Create("Character");
    root->GetTransform().SetPosition({0, 5, 0});
    GameObject* hip = GameObject::Create("Hip", root);
    GameObject* knee = GameObject::Create("Knee", hip);
    knee->GetTransform().SetLocalPosition({0.6f, 0, 0});
    GameObject* foot = GameObject::Create("Foot", knee);
    foot->GetTransform().SetLocalPosition({0.6f, 0, 0});
    auto* ragdoll = root->AddComponent<Ragdoll>();
    // Bones are named by their path from the ragdoll's object, parents before children.
    const RagdollBone bones[] = {
        {"Hip", 0.1f, 2.0f, "Knee"}, {"Hip/Knee", 0.08f, 1.0f, "Foot"}, {"Hip/Knee/Foot", 0.08f, 0.5f, ""}};
    const auto bodies = ragdoll->Build(bones);
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_NE(knee->GetComponent<CharacterJoint>(), nullptr);
    // A joint sits on the lower bone and points to the body above it. The hip is the top bone and
    // therefore has none.
    EXPECT_EQ(knee->GetComponent<CharacterJoint>()->ConnectedBody(), hip->GetComponent<Rigidbody>());
    EXPECT_EQ(hip->GetComponent<CharacterJoint>(), nullptr);

    engine.RunFor(1.0);
    EXPECT_NEAR(foot->GetTransform().Position().y, 5.0f, 1e-4f) << "kinematic while animated";

    ragdoll->SetRagdollActive(true);
    // There is no ground in this scene. About 1.5 seconds of free fall is roughly 11 units, which
    // takes the hip from 5 to well below 0.
    engine.RunFor(1.5);
    const Vec3 h = hip->GetTransform().Position();
    const Vec3 k = knee->GetTransform().Position();
    const Vec3 f = foot->GetTransform().Position();
    EXPECT_LT(h.y, 0.0f) << "falls";
    // The bones were placed 0.6 apart, and the joints must keep that distance during the fall.
    EXPECT_NEAR(glm::length(k - h), 0.6f, 0.05f) << "the knee joint holds";
    EXPECT_NEAR(glm::length(f - k), 0.6f, 0.05f) << "the ankle joint holds";
    EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z));
}

TEST_F(PhysicsTest, CollidersAndBodiesComeFromTemplates) {
    // Must run before the template is read, so that the component type names in the text are
    // known.
    RegisterPhysicsComponents();
    const char* json = R"({
        "name": "Crate", "position": [0, 3, 0],
        "components": [
            { "type": "BoxCollider", "_size": [2, 1, 1], "_center": [0, 0.5, 0] },
            { "type": "Rigidbody", "_mass": 4, "_constraints": "FreezeRotation" }
        ],
        "children": [ { "name": "Sensor", "components": [
            { "type": "SphereCollider", "_isTrigger": true, "_radius": 2 } ] } ]
    })";
    auto crate = Resources::InstantiateFromText(json, "test crate");
    ASSERT_TRUE(crate) << crate.ErrorMessage();
    auto* box = (*crate)->GetComponent<BoxCollider>();
    auto* body = (*crate)->GetComponent<Rigidbody>();
    ASSERT_TRUE(box && body);
    EXPECT_EQ(box->Size(), Vec3(2, 1, 1));
    EXPECT_EQ(body->Mass(), 4.0f);
    EXPECT_EQ(body->Constraints(), RigidbodyConstraints::FreezeRotation);
    auto* sensor = (*crate)->GetTransform().Find("Sensor")->GetComponent<SphereCollider>();
    EXPECT_TRUE(sensor->IsTrigger());
    // The sensor is a child without a body, so it belongs to the crate's.
    EXPECT_EQ(sensor->AttachedRigidbody(), body);
    // The crate is at y = 3 and its box centre is offset by 0.5, giving 3.5. Counting the trigger
    // sphere, centred at y = 3, would pull the result lower.
    EXPECT_NEAR(body->WorldCenterOfMass().y, 3.5f, 1e-4f) << "centre of mass follows the solid collider only";
}

TEST_F(PhysicsTest, BadInputLogsOneWarningAndDoesNoHarm) {
    // Created before the first bad call, because the total at the end counts every warning.
    LogCapture log;
    GameObject* go = GameObject::Create("Odd");
    auto* box = go->AddComponent<BoxCollider>();
    box->SetSize({-2, 1, 1});
    // A negative size or radius loses its sign and is kept.
    EXPECT_EQ(box->Size(), Vec3(2, 1, 1));
    auto* sphere = go->AddComponent<SphereCollider>();
    sphere->SetRadius(-1.0f);
    EXPECT_EQ(sphere->Radius(), 1.0f);
    auto* body = go->AddComponent<Rigidbody>();
    body->SetMass(0.0f);
    body->SetMass(std::nanf(""));
    // Neither zero nor NaN may end up as the mass, which reads 1 after both calls.
    EXPECT_EQ(body->Mass(), 1.0f);
    body->AddForce({std::nanf(""), 0, 0});
    Physics::IgnoreLayerCollision(-1, 40);
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 1, 0}, -1.0f));
    auto* joint = go->AddComponent<CharacterJoint>();
    joint->SetSwingLimit(500.0f);
    // Clamped to the upper limit instead of being refused.
    EXPECT_EQ(joint->SwingLimit(), 180.0f);
    GameObject* loose = GameObject::Create("Loose");
    loose->AddComponent<CharacterJoint>();  // no Rigidbody to hold
    go->SetLayer(99);
    engine.RunFor(0.5);
    // Size, radius, two masses, force, layer pair, two raycasts, swing limit and the joint without
    // a body make ten. Layer 99 adds two, as this object has a box and a sphere.
    EXPECT_EQ(log.Count(LogType::Warning), 12u);  // the bad layer once per collider
    for (const auto& e : log.Entries()) EXPECT_EQ(e.type, LogType::Warning) << e.text;
    // The NaN force must not have reached the simulation, where it would spread into the position.
    const Vec3 p = go->GetTransform().Position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

}  // namespace
