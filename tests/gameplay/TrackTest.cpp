// The road built along a level's path: where it has ground under it, and the gaps it leaves.

#include "tests/gameplay/GameplayWorld.h"

#include "gameplay/level/TrackBuilder.h"
#include "platform/physics/Physics.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderers.h"

using namespace GameplayTesting;
using Platform::Vec3;

namespace {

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
    Platform::Physics::SyncTransforms();
    const uint32_t ground = Platform::Physics::LayerMask({"Ground"});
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
        if (vertices[i].z > 10.05f && vertices[i].z < 14.95f) ++inGap;
        if (std::abs(vertices[i].z - 10.0f) < 0.01f && normals[i].z > 0.99f) ++capsFacingTheGap;
    }
    EXPECT_EQ(inGap, 0) << "no road over the gap";
    EXPECT_EQ(capsFacingTheGap, 4) << "the road's end at the gap is closed";
}

}  // namespace
