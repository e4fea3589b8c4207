// The road built along a level's path: where it has ground under it, and the gaps it leaves.

#include "tests/gameplay/GameplayWorld.h"

#include "gameplay/level/TrackBuilder.h"
#include "platform/physics/Physics.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderers.h"

using namespace GameplayTesting;
using Platform::Vec3;

namespace {

// Builds small levels from JSON text and checks the road that TrackBuilder lays along a Spline. A
// tick lets the builder make its mesh and ground colliders; downward rays then show where there is
// ground, and the mesh's vertices show where there is road. One test covers gaps in a fixed path,
// the other a path that grows while the level runs. TrackBuilder is registered before the text
// that names it is loaded.
class TrackTest : public GameplayWorld {};

TEST_F(TrackTest, GapsLeaveNoRoadAndNoGroundAndCloseTheRoadsEnds) {
    Platform::ComponentRegistry::Register<Brawnfield::TrackBuilder>("TrackBuilder");
    Platform::GameObject* track = LoadText(R"({ "name": "Track Level", "children": [
        { "name": "Path", "components": [ { "type": "Spline", "_points": [[0, 0, 0], [0, 0, 20], [0, 0, 40]] } ] },
        { "name": "Road", "components": [
            { "type": "TrackBuilder", "_path": "Path", "_gaps": [[10, 15], [30, 28]] },
            { "type": "MeshRenderer" } ] },
        { "name": "Pit", "position": [0, 0, 20], "components": [ { "type": "TrackGap", "_length": 3 } ] } ] })",
                                           "track");
    ASSERT_NE(track, nullptr);
    engine.Tick();
    // Rays query the physics world directly, so transforms set during the tick are pushed into it
    // first.
    Platform::Physics::SyncTransforms();
    const uint32_t ground = Platform::Physics::LayerMask({"Ground"});
    // Casts 5 units down from y 2, so it finds ground between y 2 and y -3. The mask keeps
    // colliders on other layers from counting.
    auto groundAt = [&](float z) {
        return Platform::Physics::Raycast({0.0f, 2.0f, z}, {0.0f, -1.0f, 0.0f}, 5.0f, ground).has_value();
    };
    struct Case {
        float z;
        bool ground;
    };
    // The second gap is given back to front; both ends of a gap may overhang a little.
    const Case cases[] = {{2, true},     {9.5f, true}, {11, false},   {14, false}, {15.5f, true},
                          {27.5f, true}, {29, false},  {30.5f, true}, {39, true}};
    for (const Case& c : cases) EXPECT_EQ(groundAt(c.z), c.ground) << "at " << c.z;

    const auto* filter = track->GetTransform().Find("Road")->GetComponent<Platform::MeshFilter>();
    ASSERT_NE(filter, nullptr);
    int inGap = 0, capsFacingTheGap = 0;
    const auto& vertices = filter->GetMesh()->Vertices();
    const auto& normals = filter->GetMesh()->Normals();
    for (size_t i = 0; i < vertices.size(); ++i) {
        // The Road object has no position of its own, so mesh z equals path z. The 0.05 margins
        // leave out vertices that rightly sit on the gap's edges at 10 and 15.
        if (vertices[i].z > 10.05f && vertices[i].z < 14.95f) ++inGap;
        // A normal along +z at z 10 looks into the gap, which the road's surface there does not
        // do. Four such vertices make one closing quad.
        if (std::abs(vertices[i].z - 10.0f) < 0.01f && normals[i].z > 0.99f) ++capsFacingTheGap;
    }
    EXPECT_EQ(inGap, 0) << "no road over the gap";
    EXPECT_EQ(capsFacingTheGap, 4) << "the road's end at the gap is closed";
}

TEST_F(TrackTest, TheRoadGrowsWithThePathAndKeepsTheGroundItHad) {
    Platform::ComponentRegistry::Register<Brawnfield::TrackBuilder>("TrackBuilder");
    Platform::GameObject* level = LoadText(R"({ "name": "Growing Level", "children": [
        { "name": "Path", "components": [ { "type": "Spline", "_points": [[0, 0, 0], [0, 0, 20], [0, 0, 40]] } ] },
        { "name": "Road", "components": [ { "type": "TrackBuilder", "_path": "Path" }, { "type": "MeshRenderer" } ] } ] })",
                                           "track");
    ASSERT_NE(level, nullptr);
    engine.Tick();
    auto* path = level->GetTransform().Find("Path")->GetComponent<Platform::Spline>();
    auto* holder = level->GetTransform().Find("Road/Ground Colliders");
    ASSERT_NE(holder, nullptr);
    // A Ref turns false once its object is destroyed, so it shows later whether this piece was
    // kept or replaced.
    const Platform::Ref<Platform::GameObject> firstPiece(holder->GetTransform().GetChild(0));
    const uint32_t ground = Platform::Physics::LayerMask({"Ground"});
    // Syncs on each call because the colliders change between the probes of this test.
    auto groundAt = [&](float z) {
        Platform::Physics::SyncTransforms();
        return Platform::Physics::Raycast({0.0f, 2.0f, z}, {0.0f, -1.0f, 0.0f}, 5.0f, ground).has_value();
    };
    ASSERT_FALSE(groundAt(50.0f));

    // A finale appends a stretch and places a piece with a gap on it, in one frame.
    path->InsertControlPointAfter(2, {0, 0, 70});
    Platform::GameObject* pit = Platform::GameObject::Create("Pit", level);
    pit->GetTransform().SetPosition({0, 0, 50});
    pit->AddComponent<Brawnfield::TrackGap>();
    engine.Tick();
    struct Case {
        float z;
        bool ground;
    };
    // 45, 52 and 69 lie on the new stretch around the gap at 50; 72 is past the new end at 70.
    for (const Case& c : {Case{30, true}, Case{45, true}, Case{50.5f, false}, Case{52, true}, Case{69, true},
                          Case{72, false}})
        EXPECT_EQ(groundAt(c.z), c.ground) << "at " << c.z;
    EXPECT_TRUE(firstPiece.Get()) << "the ground of the stretch that did not change is kept";

    // The piece goes (its sector is removed) and the path grows again: the gap stays open.
    Platform::Destroy(pit);
    // The removal gets a tick of its own, so the pit is already gone when the path next changes.
    engine.Tick();
    // Index 3 is the point at z 70 added above, so the road now runs on to 90.
    path->InsertControlPointAfter(3, {0, 0, 90});
    engine.Tick();
    EXPECT_FALSE(groundAt(50.5f));
    EXPECT_TRUE(groundAt(85.0f));
}

}  // namespace
