// Canvas scaling and rect transform layout, headless.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Resources.h"
#include "tests/platform/UiFixtures.h"

using namespace Platform;
using namespace Platform::Testing;

namespace {

// Compares the bottom-left corner (index 0) with min and the top-right (index 2) with max, which
// describes a rectangle only while it is not rotated. It does not run the layout, so callers do
// that first after changing anchors or the screen.
void ExpectCorners(GameObject* go, Vec2 min, Vec2 max, const std::string& what) {
    const auto corners = GetRectTransform(*go)->GetWorldCorners();
    EXPECT_NEAR(corners[0].x, min.x, 1e-3f) << what;
    EXPECT_NEAR(corners[0].y, min.y, 1e-3f) << what;
    EXPECT_NEAR(corners[2].x, max.x, 1e-3f) << what;
    EXPECT_NEAR(corners[2].y, max.y, 1e-3f) << what;
}

// A canvas whose units are screen pixels on a 400 × 300 screen.
struct PixelCanvas : ::testing::Test {
    Engine engine;
    GameObject* canvas = nullptr;
    void SetUp() override {
        Screen::Set(400, 300, 160.0f);
        canvas = MakeCanvas();
        auto* scaler = canvas->AddComponent<CanvasScaler>();
        scaler->SetUiScaleMode(ScaleMode::ConstantPixelSize);
        // With one unit per pixel and the origin at the bottom left, expected corners can be
        // written directly as screen pixels.
        scaler->SetScaleFactor(1.0f);
    }
};

}  // namespace

TEST(CanvasScaler, ScaleFactorForScreenSizes) {
    struct Case {
        Vec2 screen;
        float match;
        float expected;
    };
    // Match 0 uses the width ratio, 540 / 1125 = 0.48, and match 1 the height ratio, 1170 / 2436 =
    // 0.4803. In between, the ratios blend geometrically: 0.96 and 0.788 at 0.5 give sqrt(0.757) =
    // 0.870, where a plain average would give 0.874. In the last row both ratios are 2, so the
    // match value makes no difference.
    const Case cases[] = {
        {{1125, 2436}, 0.0f, 1.0f},
        {{540, 1170}, 0.0f, 0.48f},
        {{540, 1170}, 1.0f, 1170.0f / 2436.0f},
        {{1080, 1920}, 0.5f, std::sqrt((1080.0f / 1125.0f) * (1920.0f / 2436.0f))},
        {{2250, 4872}, 0.3f, 2.0f},
    };
    Engine engine;
    GameObject* go = GameObject::Create("c");
    auto* scaler = go->AddComponent<CanvasScaler>();
    // The expected scales are worked out from this default, so a change to it shows up here first.
    EXPECT_EQ(scaler->ReferenceResolution(), Vec2(1125, 2436));
    for (const Case& c : cases) {
        scaler->SetMatchWidthOrHeight(c.match);
        EXPECT_NEAR(scaler->ComputeScale(c.screen), c.expected, 1e-4f)
            << c.screen.x << "x" << c.screen.y << " match " << c.match;
    }
    scaler->SetUiScaleMode(ScaleMode::ConstantPixelSize);
    scaler->SetScaleFactor(2.0f);
    // The screen size plays no part in this mode, so the numbers passed in are arbitrary.
    EXPECT_FLOAT_EQ(scaler->ComputeScale({123, 456}), 2.0f);
}

TEST(CanvasScaler, RootCanvasCoversTheScreenInReferenceUnits) {
    Engine engine;
    Screen::Set(540, 1170, 160.0f);
    GameObject* canvas = MakeCanvas();
    canvas->AddComponent<CanvasScaler>();  // 1125 × 2436, match width
    GameObject* full = MakeRect(canvas, "full", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    UiSystem::Get().Layout();

    EXPECT_NEAR(canvas->GetComponent<Canvas>()->ScaleFactor(), 0.48f, 1e-5f);
    const Vec2 size = GetRectTransform(*canvas)->Size();
    EXPECT_NEAR(size.x, 1125.0f, 1e-2f);
    // The width sets the scale, so the height follows from it: 1170 / 0.48 = 2437.5 units,
    // slightly more than the reference 2436.
    EXPECT_NEAR(size.y, 1170.0f / 0.48f, 1e-2f);
    // World units under a screen-space canvas are screen pixels.
    ExpectCorners(full, {0, 0}, {540, 1170}, "stretched child");
}

TEST_F(PixelCanvas, AnchorsPivotPositionAndSize) {
    struct Case {
        const char* what;
        Vec2 anchorMin, anchorMax, pivot, position, size;
        Vec2 min, max;
    };
    // The size is added to the span between the anchors. For "stretched with margins" that gives
    // 400 - 20 = 380 by 300 - 40 = 260, centred, so x runs from 10 to 390 and y from 20 to 280.
    // For "split anchors" the anchors alone span x from 100 to 300 and y from 0 to 150, and the
    // position lifts that by 10.
    const Case cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {150, 125}, {250, 175}},
        {"bottom-left", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {10, 20}, {110, 70}},
        {"top-right", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {50, 50}, {340, 240}, {390, 290}},
        {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -40}, {10, 20}, {390, 280}},
        {"top strip", {0, 1}, {1, 1}, {0.5f, 1}, {0, -5}, {-40, 30}, {20, 265}, {380, 295}},
        {"pivot apart from anchor",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {0, 0},
         {100, 50},
         {200, 150},
         {300, 200}},
        {"split anchors", {0.25f, 0.0f}, {0.75f, 0.5f}, {0.5f, 0.5f}, {0, 10}, {0, 0}, {100, 10}, {300, 160}},
    };
    for (const Case& c : cases) {
        GameObject* go = MakeRect(canvas, c.what, c.anchorMin, c.anchorMax, c.position, c.size, c.pivot);
        UiSystem::Get().Layout();
        ExpectCorners(go, c.min, c.max, c.what);
        // Compared exactly, because the layout must place the rectangle without writing a changed
        // anchored position back.
        EXPECT_EQ(GetRectTransform(*go)->AnchoredPosition(), c.position) << c.what;
    }
}

TEST_F(PixelCanvas, StretchedRectsFollowAScreenResize) {
    GameObject* panel = MakeRect(canvas, "panel", {0, 0}, {1, 1}, {0, 0}, {-20, -40});
    // Pinned to the panel's top-right corner, so it checks that a resize passes through two
    // levels. The panel ends at (390, 280), and the offset of -5 puts this corner at (385, 275).
    GameObject* corner = MakeRect(panel, "corner", {1, 1}, {1, 1}, {-5, -5}, {10, 10}, {1, 1});
    UiSystem::Get().Layout();
    ExpectCorners(corner, {375, 265}, {385, 275}, "before");
    Screen::Set(800, 600, 160.0f);
    UiSystem::Get().Layout();
    ExpectCorners(panel, {10, 20}, {790, 580}, "panel after");
    ExpectCorners(corner, {775, 565}, {785, 575}, "corner after");
}

TEST_F(PixelCanvas, MovesMadeOnTheTransformBecomeTheAnchoredPosition) {
    GameObject* go = MakeRect(canvas, "moved", {0, 0}, {0, 0}, {50, 50}, {20, 20});
    UiSystem::Get().Layout();
    // A tween moving the Transform directly (local x by -30).
    Transform& t = go->GetTransform();
    // Changes the Transform behind the RectTransform's back. The anchored position goes from 50 to
    // 20 in x, and the next line reads it without a layout in between.
    t.SetLocalPosition(t.LocalPosition() + Vec3(-30, 0, 0));
    EXPECT_EQ(GetRectTransform(*go)->AnchoredPosition(), Vec2(20, 50));
    Screen::Set(500, 300, 160.0f);  // the parent changes: the anchored position is kept
    UiSystem::Get().Layout();
    EXPECT_EQ(GetRectTransform(*go)->AnchoredPosition(), Vec2(20, 50));
    ExpectCorners(go, {10, 40}, {30, 60}, "after the move");
    // And the other way round: setting the anchored position moves the Transform at once.
    GetRectTransform(*go)->SetAnchoredPosition({100, 100});
    // The anchor is at the canvas' bottom left and units are pixels, so the world x equals the
    // anchored x. No layout is run before this check.
    EXPECT_NEAR(go->GetTransform().Position().x, 100.0f, 1e-4f);
}

TEST_F(PixelCanvas, OffsetsAndSizeWithCurrentAnchors) {
    GameObject* go = MakeRect(canvas, "strip", {0, 0}, {1, 0}, {0, 0}, {0, 40}, {0.5f, 0});
    auto* rt = GetRectTransform(*go);
    // Each offset is measured from its own anchor corner. The minimum starts at (0, 0); the
    // maximum starts at (400, 0), so -30 and 45 put the top-right corner at (370, 45).
    rt->SetOffsetMin({10, 5});
    rt->SetOffsetMax({-30, 45});
    UiSystem::Get().Layout();
    ExpectCorners(go, {10, 5}, {370, 45}, "offsets");
    EXPECT_EQ(rt->OffsetMin(), Vec2(10, 5));
    EXPECT_EQ(rt->OffsetMax(), Vec2(-30, 45));
    // The anchors still stretch across the 400 px parent, so a width of 100 has to be reached
    // through a negative size delta of -300.
    rt->SetSizeWithCurrentAnchors(RectAxis::Horizontal, 100);
    EXPECT_NEAR(rt->Size().x, 100.0f, 1e-4f);
}

TEST_F(PixelCanvas, ScaleAndRotationApplyAroundThePivot) {
    GameObject* go = MakeRect(canvas, "scaled", {0, 0}, {0, 0}, {100, 100}, {40, 20});
    go->GetTransform().SetLocalScale({2, 2, 1});
    UiSystem::Get().Layout();
    // The pivot is the centre, at (100, 100). Doubling 40 × 20 to 80 × 40 around it gives x from
    // 60 to 140 and y from 80 to 120.
    ExpectCorners(go, {60, 80}, {140, 120}, "scaled about the centre");
    EXPECT_EQ(GetRectTransform(*go)->Size(), Vec2(40, 20));  // the rectangle itself is unchanged
    go->GetTransform().SetLocalScale({1, 1, 1});
    go->GetTransform().SetLocalEulerAngles({0, 0, 90});
    // Checked directly and not with ExpectCorners, because after the turn corner 0 is no longer
    // the minimum. Its offset from the pivot, (-20, -10), becomes (10, -20), which gives (110,
    // 80).
    const auto c = GetRectTransform(*go)->GetWorldCorners();
    EXPECT_NEAR(c[0].x, 110.0f, 1e-3f);  // bottom-left corner turned a quarter anticlockwise
    EXPECT_NEAR(c[0].y, 80.0f, 1e-3f);
}

TEST_F(PixelCanvas, TemplatesPlaceUiObjectsByAnchoredPosition) {
    // The template names its components by type, so these types are registered before it is
    // instantiated.
    RegisterUiComponents();
    auto made = Resources::InstantiateFromText(R"({
      "name": "Panel", "position": [999, 999, 3],
      "components": [{ "type": "RectTransform", "anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0],
                       "anchoredPosition": [-10, 10], "sizeDelta": [80, 40] },
                     { "type": "Image", "color": "#FF000080", "imageType": "Filled", "fillAmount": 2 }]
    })",
                                               "panel test", canvas);
    ASSERT_TRUE(made.Ok()) << made.ErrorMessage();
    UiSystem::Get().Layout();
    // The x and y of 999 in the template give way to the anchored position. Anchor and pivot are
    // the bottom-right corner, (400, 0), so the offset puts the right edge at 390 and the bottom
    // at 10, and the size of 80 × 40 gives the rest.
    ExpectCorners(*made, {310, 10}, {390, 50}, "from the template");
    EXPECT_FLOAT_EQ((*made)->GetTransform().LocalPosition().z, 3.0f);  // z stays the Transform's
    auto* image = (*made)->GetComponent<Image>();
    EXPECT_FLOAT_EQ(image->FillAmount(), 1.0f);  // clamped
    // The last two digits of the colour are its alpha: hexadecimal 80 is 128 of 255.
    EXPECT_NEAR(image->GetColor().a, 128.0f / 255.0f, 1e-6f);
}
