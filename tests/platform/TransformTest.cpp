// Transforms keep their world pose between reads: after any sequence of changes, every read
// must equal the pose worked out afresh from the local values up the parent chain.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/core/Engine.h"

using namespace Platform;

namespace {

// The pose from the local values alone, multiplied in the same order as the engine does.
Mat4 FreshMatrix(const Transform& t) {
    const Mat4 local = t.LocalMatrix();
    return t.Parent() ? FreshMatrix(t.Parent()->GetTransform()) * local : local;
}
Quat FreshRotation(const Transform& t) {
    return t.Parent() ? FreshRotation(t.Parent()->GetTransform()) * t.LocalRotation() : t.LocalRotation();
}
Vec3 FreshScale(const Transform& t) {
    return t.Parent() ? FreshScale(t.Parent()->GetTransform()) * t.LocalScale() : t.LocalScale();
}
Vec3 FreshPosition(const Transform& t) {
    return t.Parent() ? Vec3(FreshMatrix(t.Parent()->GetTransform()) * Vec4(t.LocalPosition(), 1.0f))
                      : t.LocalPosition();
}

void ExpectFresh(const Transform& t, const std::string& when) {
    EXPECT_EQ(t.LocalToWorldMatrix(), FreshMatrix(t)) << when;
    EXPECT_EQ(t.WorldToLocalMatrix(), glm::inverse(FreshMatrix(t))) << when;
    EXPECT_EQ(t.Rotation(), FreshRotation(t)) << when;
    EXPECT_EQ(t.LossyScale(), FreshScale(t)) << when;
    EXPECT_EQ(t.Position(), FreshPosition(t)) << when;
}

TEST(Transform, EveryReadAfterAnyChangeMatchesThePoseWorkedOutAfresh) {
    Engine engine;
    std::mt19937 rng(20240611);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto vec = [&](float a, float b) { return Vec3(uniform(a, b), uniform(a, b), uniform(a, b)); };
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };

    // A small forest: two roots, chains and siblings below them.
    std::vector<GameObject*> objects;
    for (int i = 0; i < 12; ++i) {
        GameObject* parent = i < 2 ? nullptr : objects[pick(objects.size())];
        objects.push_back(GameObject::Create("o" + std::to_string(i), parent));
        objects.back()->GetTransform().SetLocalPosition(vec(-3, 3));
    }
    for (int step = 0; step < 600; ++step) {
        Transform& t = objects[pick(objects.size())]->GetTransform();
        const std::string when = "step " + std::to_string(step) + " on " + t.GetGameObject().Name();
        switch (pick(8)) {
            case 0:
                t.SetLocalPosition(vec(-5, 5));
                break;
            case 1:
                t.SetLocalEulerAngles(vec(-180, 180));
                break;
            case 2:
                t.SetLocalScale(vec(0.5f, 2.0f));
                break;
            case 3:
                t.SetPosition(vec(-5, 5));
                break;
            case 4:
                t.SetRotation(QuatFromEuler(vec(-180, 180)));
                break;
            case 5:
                t.Translate(vec(-1, 1));
                break;
            case 6: {  // a new parent (refused when it would make a cycle), or none
                GameObject* parent = pick(4) == 0 ? nullptr : objects[pick(objects.size())];
                const Vec3 before = t.Position();
                const bool keepWorld = pick(2) == 0;
                t.SetParent(parent, keepWorld);
                if (keepWorld && t.Parent() == parent) {
                    EXPECT_NEAR(glm::distance(t.Position(), before), 0.0f, 1e-3f) << when;
                }
                break;
            }
            default:  // only reads, so that stale and fresh poses mix
                break;
        }
        // Read a few at random first (filling some caches and not others), then all.
        for (int r = 0; r < 3; ++r) (void)objects[pick(objects.size())]->GetTransform().LocalToWorldMatrix();
        for (GameObject* o : objects) ExpectFresh(o->GetTransform(), when);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
