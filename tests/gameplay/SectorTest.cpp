// The finale: sectors with multiplier gates at the end of a level's path, built from the real
// sector and obstacle templates, the real player running into them, time stepped by hand.

#include "tests/gameplay/ObstacleWorld.h"

#include <optional>
#include <vector>

#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/sector/SectorEndBehaviour.h"
#include "platform/animation/Animator.h"
#include "platform/core/Time.h"
#include "platform/render/Renderers.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Obstacles = SectorEndBehaviour::Obstacles;
using Platform::Ref;
using Platform::Vec3;

namespace {

/// The level's first sector, its follower on "Path" at `at`; `obstacles` (a dictionary in its
/// JSON form) replaces the template's choice of obstacles.
std::string SectorNode(float at, const std::string& obstacles = "") {
    // Raw-string pieces are joined into one template node. With an empty `obstacles` the
    // "SectorEndBehaviour" override is left out entirely, comma included, so the template's own
    // dictionary stays in force and the JSON stays valid.
    return R"({ "template": "Prefabs/Sectors/Sector", "overrides": {
                  "SplineFollower": { "_spline": "Path", "_position": )" +
           std::to_string(at) + " }" +
           (obstacles.empty() ? "" : R"(, "SectorEndBehaviour": { "_obstacles": )" + obstacles + " }") +
           " } }";
}
// Keys and values are parallel lists. With a single entry the sector has only MASS to pick, so the
// arm level alone decides whether the gate opens.
const char* kOnlyMass = R"({ "m_keys": ["MASS"], "m_values": ["Prefabs/Sectors/MassObstacle"] })";

// Adds sector lookup and a log of gate contacts to the obstacle fixture. Tests wait for the log to
// grow, then measure later effects from the time stored with the contact.
class SectorTest : public ObstacleWorld {
protected:
    // Searched anew on each call, because the finale adds sectors and destroys passed ones while a
    // test runs.
    std::vector<SectorEndBehaviour*> Sectors() const {
        return level->GetGameObject().GetComponentsInChildren<SectorEndBehaviour>();
    }
    // Returns null when no sector has that number, so callers assert on the result first. A sector
    // that has not been set up reports gate 0.
    SectorEndBehaviour* SectorNumber(int gate) const {
        for (SectorEndBehaviour* s : Sectors())
            if (s->GateNumber() == gate) return s;
        return nullptr;
    }
    // Taken from the player's own follower, so the length checked is that of the path being run
    // on.
    Platform::Spline* Path() const { return follower->GetSpline(); }
    // Applies the same change to all four parts. A negative value lowers them, which the obstacle
    // table uses as a reset.
    void GrowAll(int levels) {
        body->UpgradeHead(levels);
        body->UpgradeArms(levels);
        body->UpgradeLegs(levels);
        body->UpgradeButt(levels);
    }

    // `at` is unscaled time, the same clock the tests read when they wait for something a fixed
    // time after the contact.
    struct Contact {
        int gate;
        bool opened;
        double at;
    };
    std::vector<Contact> contacts;
    // Declared after `contacts` on purpose: members are destroyed in reverse order, so the
    // subscription goes before the vector its callback writes to.
    Platform::Subscription gateReached{SectorEndBehaviour::GateReached(), [this](int gate, bool opened) {
                                           contacts.push_back({gate, opened, Platform::Time::UnscaledTime()});
                                       }};
};

TEST_F(SectorTest, TheFirstSectorSetsItselfUpAndLaterOnesWaitForTheirCreator) {
    Start(SectorNode(20));
    // Every expected length below is this value plus whole sectors. With a sector of 24 units, the
    // path measures 144 after the first one.
    const float length = 120.0f;  // the test level's path
    ASSERT_EQ(Sectors().size(), 1u);
    SectorEndBehaviour* first = Sectors().front();
    EXPECT_TRUE(level->FirstSectorCreated);
    EXPECT_FALSE(level->IsEndGameStarted) << "the finale starts at the first open gate";
    EXPECT_EQ(first->GetGameObject().Name(), "Sector 1");
    ASSERT_NE(first->Gate(), nullptr);
    EXPECT_EQ(first->Gate()->Sign()->GetText(), "X1");
    EXPECT_NEAR(Path()->Length(), length + first->SectorLength(), 1e-3f) << "the path grows by one sector";
    ASSERT_NE(first->Obstacle(), nullptr);
    EXPECT_EQ(first->Obstacle()->GetTransform().Parent(), &first->GetGameObject());
    // The gate stands at 20, so with a sector of 24 units the obstacle belongs at 20 + 12 = 32.
    EXPECT_NEAR(first->Obstacle()->GetComponent<Platform::SplineFollower>()->Position(),
                20.0f + 0.5f * first->SectorLength(), 1e-3f)
        << "half a sector past the gate";

    // A sector made later, as the finale makes them, does nothing by itself.
    Platform::GameObject* later = Load("Prefabs/Sectors/Sector", &level->GetGameObject());
    ASSERT_NE(later, nullptr);
    // A few frames give the new sector the chance to start. Its gate number must stay 0, it must
    // get no obstacle, and the path must not grow a second time.
    engine.RunFrames(3);
    const SectorEndBehaviour* waiting = later->GetComponent<SectorEndBehaviour>();
    EXPECT_EQ(later->Name(), "Sector");
    EXPECT_EQ(waiting->GateNumber(), 0);
    EXPECT_EQ(waiting->Obstacle(), nullptr);
    EXPECT_NEAR(Path()->Length(), length + first->SectorLength(), 1e-3f);
}

TEST_F(SectorTest, EachObstacleAsksItsBodyPartAboveThree) {
    Start("");
    struct Case {
        Obstacles obstacle;
        BodyType part;
        int level;
        bool playable;
    };
    // Each obstacle is tried on both sides of its limit: level 3 is refused and level 4 accepted.
    // The last row gives MASS a strong head and no arms, which must not help.
    const Case cases[] = {
        {Obstacles::WALL, BodyType::Head, 3, false},
        {Obstacles::WALL, BodyType::Head, 4, true},
        {Obstacles::JUMP, BodyType::Butt, 3, false},
        {Obstacles::JUMP, BodyType::Butt, 4, true},
        {Obstacles::SLIDER, BodyType::Leg, 3, false},
        {Obstacles::SLIDER, BodyType::Leg, 4, true},
        {Obstacles::MASS, BodyType::Arm, 3, false},
        {Obstacles::MASS, BodyType::Arm, 4, true},
        // Only the tested part counts.
        {Obstacles::MASS, BodyType::Head, 10, false},
    };
    for (const Case& c : cases) {
        // Clears what the previous row left behind. The rows add up only if levels stop at zero: 0
        // lowered by 10 and raised by 4 has to read 4, not -6.
        GrowAll(-10);
        switch (c.part) {
            case BodyType::Head:
                body->UpgradeHead(c.level);
                break;
            case BodyType::Arm:
                body->UpgradeArms(c.level);
                break;
            case BodyType::Leg:
                body->UpgradeLegs(c.level);
                break;
            case BodyType::Butt:
                body->UpgradeButt(c.level);
                break;
        }
        EXPECT_EQ(SectorEndBehaviour::IsPlayable(c.obstacle, *body), c.playable)
            << "obstacle " << static_cast<int>(c.obstacle) << ", part " << static_cast<int>(c.part) << " at "
            << c.level;
    }
    // 7 is none of the kinds in the table. The body still has only the head grown from the last
    // row, yet the answer is yes: an unknown kind asks for nothing.
    EXPECT_TRUE(SectorEndBehaviour::IsPlayable(static_cast<Obstacles>(7), *body)) << "an unknown kind";
}

TEST_F(SectorTest, OpenGatesStartTheFinaleAndNumberTheSectorsTheyBuild) {
    Start(SectorNode(20));
    // Puts every part well above three, so the gate opens whichever obstacle the template's
    // dictionary yields.
    GrowAll(10);
    Touch();
    ASSERT_TRUE(RunUntil([&] { return !contacts.empty(); }, 10.0));
    ASSERT_TRUE(contacts[0].opened);
    EXPECT_TRUE(level->IsEndGameStarted);
    EXPECT_EQ(praised.count, 1) << "an opening gate is praised";
    // Speed and steering are read one frame after the contact, once that frame has been processed.
    engine.Tick();
    EXPECT_FLOAT_EQ(follower->Speed(), 7.0f) << "the finale's speed";
    EXPECT_FALSE(player->IsMoving) << "no steering at a gate";

    // The passed sector goes in two steps (real time after the contact): its gate, then itself.
    SectorEndBehaviour* first = SectorNumber(1);
    ASSERT_NE(first, nullptr);
    // The refs are taken while both objects exist. They read as null after destruction, whereas
    // the plain pointer `first` must not be used once the sector is gone.
    const Ref<Platform::GameObject> sector(&first->GetGameObject());
    const Ref<Platform::GameObject> gate(&first->Gate()->GetGameObject());
    const double contact = contacts[0].at;
    // Runs up to a moment counted from the contact, not from now, so the frame already stepped and
    // any rounding do not add up. Calls must go forward in time: 0.3 after 0.2 runs about 0.1 s
    // more.
    auto runTo = [&](double sinceContact) {
        engine.RunFor(contact + sinceContact - Platform::Time::UnscaledTime());
    };
    // Each removal is bracketed by two checks: the gate goes between 0.2 and 0.3 s, the sector
    // between 2.2 and 2.3 s.
    runTo(0.2);
    EXPECT_TRUE(gate.Get());
    runTo(0.3);
    EXPECT_FALSE(gate.Get());
    EXPECT_TRUE(sector.Get());
    runTo(2.2);
    EXPECT_TRUE(sector.Get());
    runTo(2.3);
    EXPECT_FALSE(sector.Get());

    // One more sector per open gate, one sector further each, its gate numbered one higher.
    ASSERT_TRUE(RunUntil([&] { return contacts.size() >= 2; }, 10.0));
    ASSERT_TRUE(contacts[1].opened);
    // Sector 3 exists as soon as gate 2 has opened, before the player reaches it. With 24-unit
    // sectors it stands at 20 + 48 = 68, and the path is 120 + 72 = 192 long: the first sector
    // plus one for each of the two open gates.
    SectorEndBehaviour* third = SectorNumber(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetGameObject().Name(), "Sector 3");
    EXPECT_EQ(third->Gate()->Sign()->GetText(), "X3");
    EXPECT_NEAR(third->SplinePos(), 20.0f + 2.0f * third->SectorLength(), 1e-3f);
    EXPECT_NEAR(Path()->Length(), 120.0f + 3.0f * third->SectorLength(), 1e-3f);
    ASSERT_TRUE(RunUntil([&] { return contacts.size() >= 3; }, 10.0));
    EXPECT_EQ(contacts[2].gate, 3);
}

TEST_F(SectorTest, AGateTheBodyCannotTakeStopsThePlayerWhoDancesAndWinsOneSecondLater) {
    Start(SectorNode(10, kOnlyMass));
    // Three is the highest arm level that MASS still refuses, so this gate stays shut by a single
    // level.
    body->UpgradeArms(3);
    // Measured after the first sector has added its own length, so an equal value later means the
    // closed gate added nothing.
    const float grown = Path()->Length();
    Touch();
    ASSERT_TRUE(RunUntil([&] { return !contacts.empty(); }, 10.0));
    EXPECT_FALSE(contacts[0].opened);
    EXPECT_EQ(praised.count, 0);
    engine.Tick();
    EXPECT_FLOAT_EQ(follower->Speed(), 0.0f);
    EXPECT_TRUE(player->GetComponentInChildren<Platform::Animator>()->GetBool("IsDancing"));
    const SectorEndBehaviour* sector = SectorNumber(1);
    ASSERT_NE(sector, nullptr);
    EXPECT_FALSE(sector->GatesOpened());
    EXPECT_FALSE(level->IsEndGameStarted);
    EXPECT_EQ(Sectors().size(), 1u) << "no next sector";
    EXPECT_FLOAT_EQ(Path()->Length(), grown);

    // Stops just short of the full second to show that the level has not been completed early. The
    // completion must then come within the next 0.2 s.
    engine.RunFor(contacts[0].at + 0.95 - Platform::Time::UnscaledTime());
    EXPECT_EQ(completeCalled.count, 0);
    ASSERT_TRUE(RunUntil([&] { return completed.count > 0; }, 0.2));
    // Time moves in whole frames, so the event may miss the exact second; one and a half frames,
    // 0.025 s, are allowed.
    EXPECT_NEAR(Platform::Time::UnscaledTime() - contacts[0].at, 1.0, 1.5 / 60.0);
    EXPECT_TRUE(std::get<0>(completed.last)) << "a finale always ends in success";
    EXPECT_EQ(completeCalled.count, 1);
}

TEST_F(SectorTest, GrowingThePathUnderTheRunningPlayerDoesNotMoveItOnScreen) {
    // A path that ends in a bend, the player running on it when a sector starts ahead.
    level = nullptr;
    // Both splines have the same points. "Path" is grown by the sector, while "Naive Path" stays
    // untouched until the comparison at the end.
    Platform::GameObject* root = LoadText(R"({ "name": "Bend Level",
        "components": [ { "type": "BrawnfieldLevelBehaviour", "Player": "Player" } ],
        "children": [
          { "name": "Path", "components": [ { "type": "Spline", "_points": [[0, 0, 0], [0, 0, 20], [10, 0, 20]] } ] },
          { "name": "Naive Path", "components": [ { "type": "Spline", "_points": [[0, 0, 0], [0, 0, 20], [10, 0, 20]] } ] },
          { "template": "Prefabs/Player", "name": "Player",
            "overrides": { "SplineFollower": { "_spline": "Path", "_position": 21 } } } ] })",
                                          "bend level");
    ASSERT_NE(root, nullptr);
    level = root->GetComponent<BrawnfieldLevelBehaviour>();
    player = level->Player.Get();
    engine.Tick();
    follower = player->SplineController();
    Touch();
    ASSERT_TRUE(RunUntil([&] { return follower->Position() > 25.5f; }, 5.0)) << "on the bend";

    Platform::GameObject* made = Load("Prefabs/Sectors/Sector", root);
    ASSERT_NE(made, nullptr);
    // The follower is placed before the next frame, so when the sector starts it finds its path
    // and its position ahead of the player.
    auto* ahead = made->GetComponent<Platform::SplineFollower>();
    ahead->SetSpline(Path());
    ahead->SetPosition(30.0f);
    // A rise in the number of control points marks the frame in which the sector grew the path.
    const size_t points = Path()->ControlPointCount();
    std::optional<float> grewAt;
    float largestStep = 0.0f;
    Vec3 last = player->GetTransform().Position();
    // The distance run in one frame, for example 0.1 at speed 6. On a bend the straight line
    // between two positions is no longer than the run itself, so a larger step means the path
    // moved under the player.
    const float runStep = follower->Speed() / 60.0f;
    for (int frame = 0; frame < 20; ++frame) {
        const float before = follower->Position();
        engine.Tick();
        // Keeps the position from before the growing frame, and only the first time, so the naive
        // path can be probed at the same spot.
        if (!grewAt && Path()->ControlPointCount() > points) grewAt = before;
        const Vec3 now = player->GetTransform().Position();
        largestStep = std::max(largestStep, glm::length(now - last));
        last = now;
    }
    ASSERT_TRUE(grewAt.has_value()) << "the sector grew the path";
    EXPECT_LT(largestStep, runStep + 1e-3f) << "no frame moves the player further than its run";

    // The same growth made as a single point one sector along the last chord would have bent the
    // path under the player sideways.
    auto* naive = root->GetTransform().Find("Naive Path")->GetComponent<Platform::Spline>();
    const Vec3 bendOld = naive->PositionAtDistance(*grewAt);
    const Vec3 end = naive->ControlPoint(2);
    // Index 2 is the last point, so this appends. The last chord runs from (0, 0, 20) to (10, 0,
    // 20), which puts the new point at (34, 0, 20).
    naive->InsertControlPointAfter(2, end + glm::normalize(end - naive->ControlPoint(1)) * 24.0f);
    // Guards the test itself: on this bend a careless extension does shift the same distance by a
    // visible amount, so the small steps measured above mean something.
    EXPECT_GT(glm::length(naive->PositionAtDistance(*grewAt) - bendOld), 0.02f) << "the fixture bends";
    EXPECT_GE(Path()->Length(), 30.0f + 24.0f);
}

}  // namespace
