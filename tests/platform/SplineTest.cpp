/*
 * Checks a curve that runs through its control points and is measured by distance along it, and a
 * component that moves an object along that curve frame by frame. The first fixture holds an
 * engine and a path without points, which the tests fill; the second adds a runner whose follower
 * gets the path through SetSpline or, in the last test, from a template. Expected places come from
 * speed times time, with 60 frames to the second. Some checks read state straight after a setter,
 * with no frame between, so the setters must take effect at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/spline/Spline.h"

using namespace Platform;

namespace {

// Compares axis by axis, so a failure names the axis, and the tolerance bounds each axis and not
// the straight-line distance.
void ExpectVec3(Vec3 actual, Vec3 expected, float tol = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

class SplineTest : public ::testing::Test {
protected:
    // Declared first because members are initialised in order: the engine has to exist before the
    // next two lines create an object and add a component to it.
    Engine engine;
    GameObject* pathObject = GameObject::Create("path");
    Spline* path = pathObject->AddComponent<Spline>();

    // A straight path along +Z, 20 units long.
    void Straight() {
        const Vec3 points[] = {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}};
        path->SetControlPoints(points);
    }
    // An S-bend of about 60 units.
    void Bend() {
        const Vec3 points[] = {{0, 0, 0}, {0, 0, 10}, {8, 0, 20}, {8, 2, 32}, {0, 0, 44}, {0, 0, 56}};
        path->SetControlPoints(points);
    }
};

TEST_F(SplineTest, StraightPathMeasuresExactly) {
    Straight();
    EXPECT_NEAR(path->Length(), 20.0f, 1e-4f);
    ExpectVec3(path->PositionAtDistance(7.5f), {0, 0, 7.5f});
    ExpectVec3(path->PositionAtRelative(0.25f), {0, 0, 5});
    ExpectVec3(path->AtDistance(13.0f).tangent, {0, 0, 1});
    ExpectVec3(path->PositionAtDistance(-4.0f), {0, 0, 0});  // clamped
    ExpectVec3(path->PositionAtDistance(400.0f), {0, 0, 20});
    // NaN has no order, so clamping alone would not settle it; the path has to answer with its
    // start.
    ExpectVec3(path->PositionAtDistance(std::nanf("")), {0, 0, 0});
    EXPECT_NEAR(path->AtDistance(15.0f).relative, 0.75f, 1e-6f);
}

TEST_F(SplineTest, CurvePassesThroughItsPointsWithEvenArcLength) {
    Bend();
    float polyline = 0;
    for (size_t i = 1; i < path->ControlPointCount(); ++i)
        polyline += glm::length(path->ControlPoint(i) - path->ControlPoint(i - 1));
    // The chords between the points add up to about 61.5 units, and no curve through the same
    // points can be shorter. The upper bound of 10% catches a curve that swings wide or loops
    // between points.
    EXPECT_GT(path->Length(), polyline);
    EXPECT_LT(path->Length(), polyline * 1.1f);
    for (size_t i = 0; i < path->ControlPointCount(); ++i) {
        // A control point lies on the curve, so its nearest point is itself. The distance found by
        // that search must also agree with the one the path reports for the point's index.
        const SplinePoint p = path->NearestPoint(path->ControlPoint(i));
        ExpectVec3(p.position, path->ControlPoint(i), 1e-3f);
        EXPECT_NEAR(path->ControlPointDistance(i), p.distance, 1e-3f) << "point " << i;
    }
    // Equal steps of distance are equal steps along the curve.
    const float step = 0.5f;
    // The condition keeps both samples on the curve: past the end the distance is clamped, and the
    // chord would shrink. In a bend a chord is slightly shorter than its arc, which the tolerance
    // of 0.002 absorbs.
    for (float d = 0; d + step <= path->Length(); d += step) {
        const float chord = glm::length(path->PositionAtDistance(d + step) - path->PositionAtDistance(d));
        ASSERT_NEAR(chord, step, 2e-3f) << "at " << d;
    }
}

TEST_F(SplineTest, NearestPointMatchesADenseSearch) {
    Bend();
    // The queries include a point lying exactly on a control point, {8, 2, 32}, and one behind the
    // start, {0, 0, -10}, where the search has to settle on the end of a segment.
    const Vec3 queries[] = {{3, 0, 12}, {-5, 1, 0}, {20, 5, 30}, {4, 0, 60}, {8, 2, 32}, {0, 0, -10}};
    for (Vec3 q : queries) {
        // The sum is label enough to tell the queries apart in a failure: 15, -5, 50, 64, 40 and
        // -10.
        SCOPED_TRACE(q.x + q.z);
        // Reference: every millimetre-ish step along the curve.
        float bestD = 0, best = 1e30f;
        for (float d = 0; d <= path->Length(); d += 0.005f) {
            const float dist = glm::length(path->PositionAtDistance(d) - q);
            if (dist < best) best = dist, bestD = d;
        }
        const SplinePoint p = path->NearestPoint(q);
        // Never farther than the dense search found, and a point of the curve itself.
        EXPECT_LE(glm::length(p.position - q), best + 1e-4f);
        // Between samples 0.005 apart the true nearest point is at most 0.0025 along the curve
        // from a sample, so it can beat the dense search by no more than that. A larger gain would
        // mean a point off the curve.
        EXPECT_GT(glm::length(p.position - q), best - 3e-3f);
        ExpectVec3(p.position, path->PositionAtDistance(p.distance), 2e-3f);
        // Looser than the checks above: close to the minimum, a small move along the curve hardly
        // changes the distance to the query, so the two searches may stop at slightly different
        // places.
        EXPECT_NEAR(p.distance, bestD, 0.02f);
        EXPECT_NEAR(p.relative, p.distance / path->Length(), 1e-6f);
    }
}

TEST_F(SplineTest, WorksInTheObjectsSpace) {
    Straight();
    pathObject->GetTransform().SetPosition({100, 0, 0});
    pathObject->GetTransform().SetEulerAngles({0, 90, 0});  // +Z turns to +X
    // Five units along local +Z become five along world +X, and the object's position adds 100.
    ExpectVec3(path->PositionAtDistance(5.0f), {105, 0, 0});
    ExpectVec3(path->AtDistance(5.0f).tangent, {1, 0, 0});
    // The query is off the path by 3 in Y and 4 in Z; dropping both leaves x = 112, which is 12
    // units from the start at x = 100.
    const SplinePoint p = path->NearestPoint({112, 3, 4});
    ExpectVec3(p.position, {112, 0, 0});
    EXPECT_NEAR(p.distance, 12.0f, 1e-3f);
    path->AddControlPoint({125, 0, 0}, SplineSpace::World);
    // The world point is stored in the object's own space: 125 - 100 = 25 along local Z. Its index
    // is 3 because three points were there before.
    ExpectVec3(path->ControlPoint(3), {0, 0, 25});
}

TEST_F(SplineTest, GrowsAfterTheLastVisiblePoint) {
    EXPECT_FALSE(path->LastVisibleControlPoint().has_value());
    path->AddControlPoint({0, 0, 0});
    // One point does not make a curve, so there is still no visible point and the length is zero.
    EXPECT_FALSE(path->LastVisibleControlPoint().has_value());
    EXPECT_FLOAT_EQ(path->Length(), 0.0f);
    path->AddControlPoint({0, 0, 10});
    ASSERT_EQ(path->LastVisibleControlPoint(), 1u);
    const uint32_t version = path->Version();
    const Vec3 last = path->ControlPoint(*path->LastVisibleControlPoint());
    // Inserting after index 1, the last one, appends at index 2. World and local coordinates agree
    // here because the path object was not moved. The length becomes 10 + 15 = 25.
    EXPECT_TRUE(path->InsertControlPointAfter(1, {last.x, last.y, last.z + 15}, SplineSpace::World));
    EXPECT_GT(path->Version(), version);
    EXPECT_EQ(path->LastVisibleControlPoint(), 2u);
    EXPECT_NEAR(path->Length(), 25.0f, 1e-4f);

    LogCapture logs;
    EXPECT_FALSE(path->InsertControlPointAfter(7, {0, 0, 0}));
    EXPECT_FALSE(path->AddControlPoint({std::nanf(""), 0, 0}));
    EXPECT_EQ(logs.Count(LogType::Warning), 2u);
    // Both refused calls warn once and leave the three points as they were.
    EXPECT_EQ(path->ControlPointCount(), 3u);
}

// --- Follower ---------------------------------------------------------------------------------

class FollowerTest : public SplineTest {
protected:
    // The base fixture is constructed first, so the engine is there when the runner is created.
    GameObject* runner = GameObject::Create("runner");
    SplineFollower* follower = runner->AddComponent<SplineFollower>();
};

TEST_F(FollowerTest, ReachesExactDistancesAndStopsAtTheEnd) {
    Straight();
    follower->SetSpline(path);
    follower->SetSpeed(6.0f);
    follower->SetOffsetRadius(1.5f);  // to the right of the path: +X for a path along +Z
    // 60 frames at 6 units a second cover 6 units, which is 6 / 20 = 0.3 of the path.
    engine.RunFrames(60);
    EXPECT_NEAR(follower->Position(), 6.0f, 1e-4f);
    EXPECT_NEAR(follower->RelativePosition(), 0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(follower->Length(), path->Length());
    ExpectVec3(runner->GetTransform().Position(), {1.5f, 0, 6});
    ExpectVec3(runner->GetTransform().Forward(), {0, 0, 1});
    // Another 180 frames would bring the total to 24 units; the follower has to stop at the path's
    // end, 20.
    engine.RunFrames(180);
    EXPECT_NEAR(follower->Position(), 20.0f, 1e-4f);
    ExpectVec3(runner->GetTransform().Position(), {1.5f, 0, 20});

    // Backwards: turned round, unless told to ignore the direction; the offset stays on the path's right.
    follower->SetDirection(FollowDirection::Backward);
    engine.RunFrames(30);
    EXPECT_NEAR(follower->Position(), 17.0f, 1e-4f);
    ExpectVec3(runner->GetTransform().Forward(), {0, 0, -1});
    ExpectVec3(runner->GetTransform().Position(), {1.5f, 0, 17});
    // Changes the facing and not the travel: the runner goes on from 17 back to 14 while looking
    // along the path.
    follower->SetIgnoreDirection(true);
    engine.RunFrames(30);
    EXPECT_NEAR(follower->Position(), 14.0f, 1e-4f);
    ExpectVec3(runner->GetTransform().Forward(), {0, 0, 1});
    follower->SetSpeed(0.0f);
    engine.RunFrames(10);
    EXPECT_NEAR(follower->Position(), 14.0f, 1e-4f);
}

TEST_F(FollowerTest, FollowsACurveAtConstantSpeed) {
    Bend();
    follower->SetSpline(path);
    follower->SetSpeed(12.0f);
    Vec3 previous = runner->GetTransform().Position();
    // 330 steps of 12 / 60 = 0.2 units add up to 66, enough to reach the end, where the check
    // after the loop expects the follower. The step length is not checked once it has arrived,
    // because the last step is cut short.
    for (int i = 0; i < 330; ++i) {
        engine.Tick();
        const Vec3 now = runner->GetTransform().Position();
        if (follower->Position() < path->Length()) {
            ASSERT_NEAR(glm::length(now - previous), 12.0f / 60.0f, 1e-3f);
            // Facing along the path.
            ASSERT_GT(
                glm::dot(runner->GetTransform().Forward(), path->AtDistance(follower->Position()).tangent),
                0.999f);
        }
        previous = now;
    }
    EXPECT_NEAR(follower->Position(), path->Length(), 1e-4f);
}

TEST_F(FollowerTest, DetachKeepsThePlaceAndReattachPlaces) {
    Straight();
    follower->SetSpline(path);
    follower->SetSpeed(6.0f);
    engine.RunFrames(60);
    follower->SetSpline(nullptr);
    EXPECT_EQ(follower->GetSpline(), nullptr);
    EXPECT_FLOAT_EQ(follower->Length(), 0.0f);
    runner->GetTransform().SetPosition({3, 4, 12});  // a jump carries it elsewhere
    engine.RunFrames(30);
    // The speed is still 6, but without a spline the frames must not move the runner.
    ExpectVec3(runner->GetTransform().Position(), {3, 4, 12});
    // Landing: back on the path at the nearest point, centred.
    const SplinePoint landing = path->NearestPoint(runner->GetTransform().Position());
    // The landing was computed from the runner's position before this call, since attaching may
    // place the runner at the distance the follower still holds from before the jump.
    follower->SetSpline(path);
    follower->SetRelativePosition(landing.relative);
    follower->SetOffsetRadius(0.0f);
    // No frame has run since the setters, so they must place the object themselves. The point
    // nearest to {3, 4, 12} is 12 units along, and the offset of 0 centres the runner.
    ExpectVec3(runner->GetTransform().Position(), {0, 0, 12});
    engine.RunFrames(30);
    EXPECT_NEAR(follower->Position(), 15.0f, 1e-4f);

    // Disabled: the follower leaves the object alone.
    follower->SetEnabled(false);
    runner->GetTransform().SetPosition({9, 9, 9});
    // Even an explicit position must not move the object while the follower is disabled.
    follower->SetPosition(2.0f);
    engine.RunFrames(10);
    ExpectVec3(runner->GetTransform().Position(), {9, 9, 9});
}

TEST_F(FollowerTest, KeepsGoingWhenThePathGrowsUnderIt) {
    Straight();
    follower->SetSpline(path);
    follower->SetSpeed(6.0f);
    engine.RunFrames(240);
    EXPECT_NEAR(follower->Position(), 20.0f, 1e-4f);
    const Vec3 last = path->ControlPoint(*path->LastVisibleControlPoint());
    path->InsertControlPointAfter(*path->LastVisibleControlPoint(), last + Vec3(0, 0, 10),
                                  SplineSpace::World);
    EXPECT_NEAR(follower->Length(), 30.0f, 1e-4f);
    // The place is kept as a distance and not as a fraction: it stays 20 while the relative
    // position drops from 1 to 2/3. The follower then moves on without being restarted.
    EXPECT_NEAR(follower->Position(), 20.0f, 1e-4f);
    engine.RunFrames(60);
    EXPECT_NEAR(follower->Position(), 26.0f, 1e-4f);
    ExpectVec3(runner->GetTransform().Position(), {0, 0, 26});
}

TEST_F(FollowerTest, DestroyedSplineAndBadInput) {
    Straight();
    follower->SetSpline(path);
    follower->SetPosition(5.0f);
    LogCapture logs;
    follower->SetSpeed(std::nanf(""));
    follower->SetPosition(std::nanf(""));
    follower->SetRelativePosition(INFINITY);
    follower->SetOffsetRadius(std::nanf(""));
    // One warning for each rejected value. The speed keeps its initial 0 and the position its 5.
    EXPECT_EQ(logs.Count(LogType::Warning), 4u);
    EXPECT_FLOAT_EQ(follower->Speed(), 0.0f);
    EXPECT_FLOAT_EQ(follower->Position(), 5.0f);
    // A finite value out of range is clamped without a warning, which the total of five at the end
    // of the test confirms.
    follower->SetPosition(-3.0f);
    EXPECT_FLOAT_EQ(follower->Position(), 0.0f);

    follower->SetSpeed(6.0f);
    Destroy(pathObject);
    // The reference is checked after a frame has run since the destruction; from then on it reads
    // as null.
    engine.Tick();
    EXPECT_EQ(follower->GetSpline(), nullptr);
    const Vec3 kept = runner->GetTransform().Position();
    engine.RunFrames(30);
    ExpectVec3(runner->GetTransform().Position(), kept);
    // Without a path the length is 0, so the fraction is defined as 0 instead of being divided
    // out.
    EXPECT_FLOAT_EQ(follower->RelativePosition(), 0.0f);
    follower->SetRelativePosition(0.5f);  // nothing to be relative to: a warning, no move
    EXPECT_EQ(logs.Count(LogType::Warning), 5u);
}

TEST_F(FollowerTest, BuiltFromATemplate) {
    // The type names in the JSON have to be registered before it is built.
    RegisterSplineComponents();
    const char* json = R"({
        "name": "Level",
        "children": [
            { "name": "Path", "position": [0, 0, 100],
              "components": [ { "type": "Spline", "_points": [[0, 0, 0], [0, 0, 10], [0, 0, 40]] } ] },
            { "name": "Obstacle",
              "components": [ { "type": "SplineFollower", "_spline": "Path", "_relativePosition": 0.5,
                                "_offsetRadius": -1, "_direction": "Forward" } ] }
        ]
    })";
    auto level = Resources::InstantiateFromText(json, "test level");
    ASSERT_TRUE(level.Ok()) << level.ErrorMessage();
    GameObject* obstacle = level.Value()->GetTransform().Find("Obstacle");
    ASSERT_NE(obstacle, nullptr);
    engine.Tick();
    auto* f = obstacle->GetComponent<SplineFollower>();
    ASSERT_NE(f->GetSpline(), nullptr);
    // Half of the 40 units is 20. The middle control point, at 10, plays no part, because the
    // fraction is of length and not of points. The path object adds 100 in Z, and the negative
    // radius puts the obstacle one unit to the left.
    EXPECT_NEAR(f->Position(), 20.0f, 1e-3f);
    ExpectVec3(obstacle->GetTransform().Position(), {-1, 0, 120}, 1e-3f);
}

}  // namespace
