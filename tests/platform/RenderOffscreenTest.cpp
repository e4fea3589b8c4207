// The real renderer, offscreen (Mesa llvmpipe through EGL, no display server): a small
// scene and UI are drawn and pixels are checked where the scene says what must be there.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/animation/ParticleSystem.h"
#include "platform/core/Console.h"
#include "platform/render/Camera.h"
#include "platform/render/Font.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/RenderService.h"
#include "platform/render/Renderers.h"
#include "platform/render/Texture.h"
#include "tests/platform/UiFixtures.h"

using namespace Platform;
using namespace Platform::Testing;

namespace {

// The UI tests use fixed pixel positions that follow from this size, such as the centre at (100,
// 200).
constexpr int kWidth = 200, kHeight = 400;

// Sets up an engine with an offscreen renderer and one camera for each test. render and camera
// point at things the engine holds, so they are valid only as long as it is.
struct Offscreen : ::testing::Test {
    Engine engine;
    RenderService* render = nullptr;
    GameObject* camera = nullptr;

    void SetUp() override {
        RenderOptions options;
        options.mode = WindowMode::Offscreen;
        options.width = kWidth;
        options.height = kHeight;
        options.vsync = false;
        render = &engine.InstallService(RenderService::Create(options));
        // A fatal failure in SetUp keeps the test body from running, so a machine without GL
        // reports this message instead of a row of wrong pixels.
        ASSERT_TRUE(render->HasGpu()) << "offscreen GL is needed (SDL_VIDEODRIVER=offscreen, Mesa llvmpipe)";
        ASSERT_EQ(Screen::Width(), kWidth);
        // The pixel checks read the last captured frame, so capturing has to be on before the
        // first Tick.
        render->SetCaptureFrames(true);
        camera = GameObject::Create("camera");
        camera->SetTag("MainCamera");
        // The camera looks along +Z, so smaller z is closer. A unit box at the origin has its
        // front face at z = -0.5, 9.5 units away.
        camera->GetTransform().SetPosition({0, 0, -10});
        auto* cam = camera->AddComponent<Camera>();
        // With a plain black background, a black pixel in the tests below means that nothing was
        // drawn there.
        cam->SetClearFlags(CameraClearFlags::SolidColor);
        cam->SetBackgroundColor(Colors::Black);
        // The lit box's expected colour starts from this 0.2.
        RenderSettings::SetAmbientLight({0.2f, 0.2f, 0.2f, 1});
    }

    // Counts y upwards from the bottom edge, as the UI does. It needs a finished Tick, because
    // there is no capture before one.
    Color Pixel(int x, int y) const { return render->LastCapture()->PixelAt(x, y); }
    // Drops the fraction, so 100.9 reads pixel 100. Tests probe well inside or outside a shape to
    // stay clear of its edges.
    Color Pixel(Vec2 p) const { return Pixel(static_cast<int>(p.x), static_cast<int>(p.y)); }
    /// Screen pixel of a world point.
    Vec2 Project(Vec3 world) const { return Vec2(Camera::Main()->WorldToScreenPoint(world)); }

    // Each call makes its own material, so a test can change the blending of one box without
    // touching another. At scale 1 the cube reaches half a unit from its position on each side,
    // which gives the -0.5 in the probed points.
    static GameObject* Box(Vec3 position, Color color, ShaderType shader = ShaderType::Unlit,
                           Vec3 scale = Vec3(1.0f)) {
        GameObject* go = GameObject::Create("box");
        go->GetTransform().SetPosition(position);
        go->GetTransform().SetLocalScale(scale);
        go->AddComponent<MeshFilter>()->SetMesh(Mesh::Primitive("Cube"));
        go->AddComponent<MeshRenderer>()->SetSharedMaterial(Material::Create(color, shader));
        return go;
    }
};

// Leaves alpha out, so an expected colour's fourth number has no effect.
void ExpectColor(Color actual, Color expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

// Two and a half steps of an 8-bit channel, about 0.01: room for rounding when a colour is blended
// and stored. Tests multiply it where more steps of arithmetic add up.
constexpr float kByte = 2.5f / 255.0f;

}  // namespace

TEST_F(Offscreen, SkyMeshesLightAndFog) {
    // Replaces the plain background that the fixture sets, since the sky is to be seen here.
    camera->GetComponent<Camera>()->SetClearFlags(CameraClearFlags::Skybox);
    const Color top{0, 0, 1, 1}, horizon{1, 1, 1, 1}, bottom{0, 0, 0, 1};
    RenderSettings::SetSkybox(Material::CreateSky(top, horizon, bottom));
    Box({0, -2, 0}, {1, 0, 0, 1});                          // unlit red
    Box({-1.5f, 1.5f, 0}, Colors::White, ShaderType::Lit);  // lit white, faces the light
    GameObject* sun = GameObject::Create("sun");            // light travels along +Z
    sun->AddComponent<Light>()->SetColor({0.5f, 0.5f, 0.5f, 1});
    // Scale 6 puts the front face 3 units before the centre, at z = 37.5, which is 47.5 from the
    // camera.
    Box({1.5f, 1.5f, 40.5f}, {0, 1, 0, 1}, ShaderType::Unlit, Vec3(6));  // far green, in the fog
    RenderSettings::SetFog(true);
    RenderSettings::SetFogColor({0.5f, 0.0f, 0.5f, 1});
    // With a range from 0 to 100, the depth in units is the fog in percent.
    RenderSettings::SetFogDistances(0.0f, 100.0f);
    engine.Tick();
    ASSERT_NE(render->LastCapture(), nullptr);

    // The sky: the gradient of the ray through the pixel.
    const Vec2 skyPixel{100, 395};
    // The half pixel moves the ray to the pixel's centre, where the renderer samples the colour.
    const Ray ray = Camera::Main()->ScreenPointToRay(skyPixel + Vec2(0.5f));
    // The gradient follows the square root of the ray's height, which needs y to be at least 0; a
    // pixel this near the top looks upwards. At y = 0.25, t is 0.5 and the sky is (0.5, 0.5, 1).
    const float t = std::sqrt(ray.direction.y);
    ExpectColor(Pixel(skyPixel), horizon + (top - horizon) * t, 3 * kByte, "sky");
    // Fog is linear in view depth: the red box's front face is 9.5 m away, 9.5% fog.
    ExpectColor(Pixel(Project({0, -2, -0.5f})), {0.905f + 0.0475f, 0, 0.0475f, 1}, kByte, "unlit box");
    // Lit face straight towards the light: ambient 0.2 plus light 0.5, fogged by 9.5%.
    const float lit = 0.7f * 0.905f + 0.5f * 0.095f;
    // White lit by 0.2 + 0.5 gives 0.7, of which 90.5% is left after the fog. Red and blue gain
    // 0.0475 from the fog colour and come to 0.681, while green gains nothing and stays at 0.6335.
    ExpectColor(Pixel(Project({-1.5f, 1.5f, -0.5f})), {lit, 0.7f * 0.905f, lit, 1}, 2 * kByte, "lit box");
    // Front face of the far box: 47.5 m away, 47.5% fog.
    const float f = 0.525f;
    ExpectColor(Pixel(Project({1.5f, 1.5f, 37.5f})), {0.5f * (1 - f), f, 0.5f * (1 - f), 1}, 2 * kByte,
                "fogged box");
}

TEST_F(Offscreen, TransparentThingsBlendOverOpaqueOnes) {
    Box({0, 0, 0}, {1, 0, 0, 1});
    // Sits between the camera and the red box, with its front face at z = -2.5.
    GameObject* glass = Box({0, 0, -2}, {0, 0, 1, 0.5f});
    // Alpha alone is not enough; the material also has to be switched to blending. Half of the
    // blue and half of the red behind it then give (0.5, 0, 0.5).
    glass->GetComponent<MeshRenderer>()->SharedMaterial()->SetBlend(BlendMode::Transparent);
    GameObject* sprite = GameObject::Create("sprite");
    sprite->GetTransform().SetPosition({0, 2, 0});
    auto* sr = sprite->AddComponent<SpriteRenderer>();
    sr->SetSprite(Sprite::White());  // 4 × 4 pixels at 100 per unit: tiny; scale it up
    // 4 pixels at 100 per unit are 0.04 units, and 25 times that is a sprite 1 unit wide.
    sprite->GetTransform().SetLocalScale(Vec3(25));
    sr->SetColor({0, 1, 0, 1});
    engine.Tick();
    ExpectColor(Pixel(Project({0, 0, -2.5f})), {0.5f, 0, 0.5f, 1}, 2 * kByte, "half-blue glass over red");
    ExpectColor(Pixel(Project({0, 2, 0})), {0, 1, 0, 1}, kByte, "tinted sprite");
}

TEST_F(Offscreen, ScreenUiImagesTextAndMasks) {
    GameObject* canvas = MakeCanvas();
    auto* scaler = canvas->AddComponent<CanvasScaler>();
    // One UI unit is one pixel in this mode, so the pixel positions below can be worked out
    // straight from the rectangles.
    scaler->SetUiScaleMode(ScaleMode::ConstantPixelSize);
    // A green panel in the lower-left quarter.
    GameObject* panel = MakeRect(canvas, "panel", {0, 0}, {0, 0}, {10, 10}, {80, 80}, {0, 0});
    panel->AddComponent<Image>()->SetColor({0, 1, 0, 1});
    // White text on a black plate: a big "I" whose glyph is a solid bar.
    Image* plate = MakeImage(canvas, "plate", {0, 0}, {200, 120}, Colors::Black);
    // Anchors from corner to corner with no extra size make the label as large as the plate, so
    // its centred text lands in the plate's middle.
    GameObject* label = MakeRect(&plate->GetGameObject(), "label", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    auto* text = label->AddComponent<Text>();
    text->SetText("I");
    text->SetFontSize(100);
    text->SetAlignment(TextAnchor::MiddleCenter);
    text->SetColor(Colors::White);
    // A mask (blue, shown) whose yellow child sticks out to the right.
    Image* window = MakeImage(canvas, "window", {0, 130}, {60, 40}, {0, 0, 1, 1});
    window->GetGameObject().AddComponent<Mask>();
    // Covers x 110 to 170, so the part from 110 to 130 lies in the window and the rest should be
    // cut off.
    Image* stripe = MakeImage(&window->GetGameObject(), "stripe", {40, 0}, {60, 20}, {1, 1, 0, 1});
    // An unmaskable sibling of the stripe draws outside the mask.
    Image* free = MakeImage(&window->GetGameObject(), "free", {-50, 0}, {20, 20}, {1, 0, 1, 1});
    free->SetMaskable(false);
    engine.Tick();

    ExpectColor(Pixel(50, 50), {0, 1, 0, 1}, kByte, "panel");
    ExpectColor(Pixel(5, 5), Colors::Black, kByte, "outside the panel");
    // The glyph: its quad's centre is text colour, the plate beside it black.
    const TextLayout& layout = text->CurrentLayout();
    ASSERT_EQ(layout.glyphs.size(), 1u);
    // The glyph's quad is in the label's own coordinates. The label's transform takes it to canvas
    // coordinates, which are screen pixels here.
    const Vec2 glyphCentre = Vec2(label->GetTransform().TransformPoint({layout.glyphs[0].quad.Center(), 0}));
    ExpectColor(Pixel(glyphCentre), Colors::White, 3 * kByte, "inside the glyph");
    // 40 pixels to the side is past the bar but well within the plate, which reaches 100 from its
    // centre.
    ExpectColor(Pixel(glyphCentre + Vec2(40, 0)), Colors::Black, kByte, "plate next to the glyph");
    // Mask: the stripe shows inside the window only.
    const Vec2 centre{100, 200 + 130};
    ExpectColor(Pixel(centre + Vec2(20, 0)), {1, 1, 0, 1}, kByte, "stripe inside the mask");
    // x = 150 is inside the stripe but outside the window, so only the mask can make it black.
    ExpectColor(Pixel(centre + Vec2(50, 0)), Colors::Black, kByte, "stripe clipped outside the mask");
    ExpectColor(Pixel(centre + Vec2(-10, 15)), {0, 0, 1, 1}, kByte, "mask graphic itself");
    ExpectColor(Pixel(centre + Vec2(-50, 0)), {1, 0, 1, 1}, kByte, "unmaskable child outside the mask");
    (void)stripe;

    // A canvas group fades its whole subtree.
    auto* group = panel->AddComponent<CanvasGroup>();
    // The group sits on the panel while the image keeps its own alpha of 1, so the half-bright
    // green comes from the group.
    group->SetAlpha(0.5f);
    engine.Tick();
    ExpectColor(Pixel(50, 50), {0, 0.5f, 0, 1}, kByte, "panel at half alpha over black");
    // Put back because the last check expects the panel at full green again.
    group->SetAlpha(1.0f);

    // Canvas order: a canvas with a higher sorting order draws over.
    GameObject* over = MakeCanvas("over", 3);
    // Covers 0 to 30, overlapping the panel from 10 to 30. Pixel (20, 20) lies in both and shows
    // which canvas wins, while (50, 50) is the panel's alone.
    MakeRect(over, "cover", {0, 0}, {0, 0}, {0, 0}, {30, 30}, {0, 0})
        ->AddComponent<Image>()
        ->SetColor({1, 0, 0, 1});
    engine.Tick();
    ExpectColor(Pixel(20, 20), {1, 0, 0, 1}, kByte, "higher canvas on top");
    ExpectColor(Pixel(50, 50), {0, 1, 0, 1}, kByte, "panel still there");
}

TEST_F(Offscreen, WorldSpaceUiAndTextAreHiddenBehindCloserSolids) {
    GameObject* world = GameObject::Create("door canvas");
    world->GetTransform().SetPosition({0, 0, 0});
    // Turns 400 by 200 UI units into 4 by 2 world units, so the bar spans x from -2 to 2 and y
    // from -1 to 1.
    world->GetTransform().SetLocalScale(Vec3(0.01f));
    world->AddComponent<RectTransform>()->SetSizeDelta({400, 200});
    world->AddComponent<Canvas>()->SetRenderMode(RenderMode::WorldSpace);
    GameObject* bar = MakeRect(world, "bar", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    auto* fill = bar->AddComponent<Image>();
    fill->SetColor({0, 1, 0, 1});
    fill->SetType(ImageType::Filled);
    fill->SetFillMethod(FillMethod::Horizontal);
    // Half of a horizontal fill covers x from -2 to 0, which leaves the right half empty.
    fill->SetFillAmount(0.5f);
    Box({0.5f, 0.5f, -3}, {1, 0, 0, 1}, ShaderType::Unlit, Vec3(0.4f));  // in front of the right half
    engine.Tick();
    ExpectColor(Pixel(Project({-1.0f, 0, 0})), {0, 1, 0, 1}, kByte, "filled half of the bar");
    // Lower than the bar's middle on purpose. Seen from the camera, the red box hides about 0.44
    // to 1.03 in both x and y at this depth, so a probe at y = 0.5 could hit it.
    ExpectColor(Pixel(Project({1.0f, -0.5f, 0})), Colors::Black, kByte, "empty half of the bar");
    ExpectColor(Pixel(Project({0.5f, 0.5f, -3.2f})), {1, 0, 0, 1}, kByte, "box in front");

    GameObject* sign = GameObject::Create("sign");
    // Below the bar, whose lower edge is at y = -1, so the bar cannot colour the probed pixel.
    sign->GetTransform().SetPosition({-1, -1.5f, 0});
    auto* tm = sign->AddComponent<TextMesh>();
    tm->SetText("I");
    tm->SetColor({1, 1, 0, 1});
    tm->SetCharacterSize(1.5f);
    engine.Tick();
    ExpectColor(Pixel(Project({-1, -1.5f, 0})), {1, 1, 0, 1}, 3 * kByte, "world text glyph at its anchor");
}

TEST_F(Offscreen, BlendShapeWeightsDeformTheDrawnMesh) {
    auto mesh = Mesh::CreateQuad(1, 1);
    // A blend shape needs one offset for each vertex. Those that stay at zero hold the left edge
    // in place.
    std::vector<Vec3> deltas(mesh->VertexCount(), Vec3(0));
    for (size_t i = 0; i < deltas.size(); ++i)
        if (mesh->Vertices()[i].x > 0) deltas[i] = {2, 0, 0};  // the right edge moves 2 units right
    // The returned index is the one that SetBlendShapeWeight takes below, so it has to be 0.
    ASSERT_EQ(mesh->AddBlendShape("Stretch", deltas), 0);
    GameObject* go = GameObject::Create("body");
    auto* skinned = go->AddComponent<SkinnedMeshRenderer>();
    skinned->SetSharedMesh(mesh);
    skinned->SetSharedMaterial(Material::Create({1, 1, 1, 1}, ShaderType::Unlit));
    engine.Tick();
    // The undeformed quad ends at x = 0.5 and the fully stretched one at 2.5, so 1.5 is empty at
    // weight 0 and covered at 100.
    const Vec2 probe = Project({1.5f, 0, 0});
    ExpectColor(Pixel(probe), Colors::Black, kByte, "weight 0");
    skinned->SetBlendShapeWeight(0, 100);
    engine.Tick();
    ExpectColor(Pixel(probe), Colors::White, kByte, "weight 100");
    // Weights are percentages of the offset: 40% of 2 units is 0.8, so the edge is at 1.3, between
    // the two probes at 1.2 and 1.5. A weight treated as merely on or off would fail one of them.
    skinned->SetBlendShapeWeight(0, 40);  // right edge at 0.5 + 0.8
    engine.Tick();
    ExpectColor(Pixel(probe), Colors::Black, kByte, "weight 40");
    ExpectColor(Pixel(Project({1.2f, 0, 0})), Colors::White, kByte, "weight 40, inside");
}

TEST_F(Offscreen, ParticlesDrawAsCameraFacingSquares) {
    GameObject* fx = GameObject::Create("sparks");
    fx->GetTransform().SetPosition({1, 1, 0});
    fx->GetTransform().SetEulerAngles({0, 70, 0});  // the squares still face the camera
    auto* system = fx->AddComponent<ParticleSystem>();
    ParticleSettings& s = system->Settings();
    // Keeps the system from starting by itself, so the particles are exactly those that Emit
    // makes.
    s.playOnAwake = false;
    // No speed and a lifetime of 10 keep the particle in place and alive over the few frames drawn
    // here.
    s.startSpeed = {0, 0};
    s.startSize = {1, 1};
    s.startLifetime = {10, 10};
    s.startColor = {1, 0.5f, 0, 1};
    s.coneAngle = 0;
    system->Emit(1);
    engine.Tick();
    ExpectColor(Pixel(Project({1, 1, 0})), Colors::Black, kByte, "no renderer: simulated only");
    auto* renderer = fx->AddComponent<ParticleSystemRenderer>();
    engine.Tick();
    // The renderer was added a frame later and still finds the particle, so that one was simulated
    // all along without being drawn.
    EXPECT_EQ(render->Stats().particles, 1);
    ExpectColor(Pixel(Project({1, 1, 0})), {1, 0.5f, 0, 1}, 2 * kByte, "particle centre");
    // Inside the square, which reaches 0.5 from its centre each way, but 0.64 away along the
    // diagonal and so outside the round spot.
    ExpectColor(Pixel(Project({1.45f, 1.45f, 0})), Colors::Black, 2 * kByte, "soft round edge");
    ExpectColor(Pixel(Project({1.8f, 1, 0})), Colors::Black, kByte, "beyond its size");
    renderer->SetBlend(ParticleBlend::Additive);
    // Two times (1, 0.5, 0) is (2, 1, 0), and the red channel stops at 1, which gives yellow.
    // Ordinary blending would have left the colour orange.
    system->Emit(1);  // two on the same spot add up
    engine.Tick();
    ExpectColor(Pixel(Project({1, 1, 0})), {1, 1, 0, 1}, 2 * kByte, "additive");
}

TEST_F(Offscreen, ManyObjectsShareInstancedBatchesAndOffscreenOnesAreCulled) {
    // Made once and shared by the objects below. The Box helper would give each object its own
    // material, and the batches could not be joined.
    auto red = Material::Create({1, 0, 0, 1}, ShaderType::Unlit);
    auto blue = Material::Create({0, 0, 1, 1}, ShaderType::Unlit);
    // 50 rows of 40 small objects on one plane. They have to fit in the view completely, because
    // the test expects none of them to be culled.
    for (int i = 0; i < 2000; ++i) {
        GameObject* go = GameObject::Create("b");
        go->GetTransform().SetPosition(
            {static_cast<float>(i % 40) * 0.2f - 4.0f, static_cast<float>(i / 40) * 0.2f - 5.0f, 5});
        go->GetTransform().SetLocalScale(Vec3(0.1f));
        // Shape goes by thirds and colour by halves, so the four combinations occur: 0 is a blue
        // sphere, 1 a red cube, 2 a blue cube and 3 a red sphere. Neighbours differ, so the
        // renderer has to group them itself.
        go->AddComponent<MeshFilter>()->SetMesh(Mesh::Primitive(i % 3 ? "Cube" : "Sphere"));
        go->AddComponent<MeshRenderer>()->SetSharedMaterial(i % 2 ? red : blue);
    }
    // The camera is at z = -10 and looks the other way. This box has a material of its own, so it
    // would raise the batch count if it were drawn.
    Box({0, 0, -20}, Colors::White);  // behind the camera
    engine.Tick();
    const RenderStats& s = render->Stats();
    EXPECT_EQ(s.objectsSubmitted, 2000);
    EXPECT_EQ(s.objectsCulled, 1);
    EXPECT_EQ(s.batches, 4);  // two materials × two meshes
}

TEST_F(Offscreen, ADestroyedMeshLeavesTheGpuInTheNextFrame) {
    GameObject* go = GameObject::Create("built");
    go->AddComponent<MeshFilter>()->SetMesh(Mesh::CreateBox(Vec3(2.0f)));  // held by the filter alone
    go->AddComponent<MeshRenderer>()->SetSharedMaterial(Material::Create(Colors::White, ShaderType::Unlit));
    engine.Tick();
    // Counted rather than assumed, since the renderer may keep meshes of its own. Only the
    // difference matters below.
    const int drawn = render->Stats().gpuMeshes;
    EXPECT_GE(drawn, 1);
    Destroy(go);
    engine.Tick();  // freed at the end of this frame, after drawing
    // The first Tick still draws the object before it is destroyed, so it takes a second frame for
    // the renderer to find the mesh gone.
    engine.Tick();
    EXPECT_EQ(render->Stats().gpuMeshes, drawn - 1);
}

TEST_F(Offscreen, ScreenshotsAreWrittenAsPng) {
    Box({0, 0, 0}, {1, 0, 0, 1});
    const auto file =
        std::filesystem::temp_directory_path() / ("brawn-shot-" + std::to_string(::getpid()) + ".png");
    // This only notes the wish; the file is written during the next Tick, once there is a frame to
    // save.
    render->RequestScreenshot(file);
    LogCapture log;
    engine.Tick();
    EXPECT_TRUE(log.Contains("Screenshot written"));
    // Reading the file back checks its size and pixels, which the log line alone does not prove.
    auto png = Texture::LoadFile(file);
    ASSERT_TRUE(png.Ok()) << png.ErrorMessage();
    EXPECT_EQ((*png)->Width(), kWidth);
    EXPECT_EQ((*png)->Height(), kHeight);
    const Vec2 c = Project({0, 0, -0.5f});
    ExpectColor((*png)->GetPixel(static_cast<int>(c.x), static_cast<int>(c.y)), {1, 0, 0, 1}, kByte,
                "box in the file");
    ExpectColor((*png)->GetPixel(2, kHeight - 3), Colors::Black, kByte, "corner in the file");
    std::filesystem::remove(file);

    // A folder that does not exist must not stop the frame. The failure shows in the log, with the
    // path that was asked for.
    render->RequestScreenshot("/no/such/folder/shot.png");
    engine.Tick();
    EXPECT_TRUE(log.Contains("/no/such/folder/shot.png"));
}

TEST_F(Offscreen, MissingSpritesDrawWhiteAndSayWhichFile) {
    LogCapture log;
    GameObject* canvas = MakeCanvas();
    canvas->AddComponent<CanvasScaler>()->SetUiScaleMode(ScaleMode::ConstantPixelSize);
    Image* icon = MakeImage(canvas, "icon", {0, 0}, {50, 50});
    icon->SetSprite(Sprite::Load("Sprites/NoSuchIcon"));
    // The message comes at loading, before anything is drawn, and names the file with the
    // extension that the caller left out.
    EXPECT_TRUE(log.Contains("NoSuchIcon.png"));
    // The load still returns a sprite, so callers can use the result without a null check.
    EXPECT_TRUE(icon->GetSprite()->IsFallback());
    engine.Tick();
    ExpectColor(Pixel(100, 200), Colors::White, kByte, "white stand-in");
}

TEST(Headless, RunsTheSceneWithoutDrawing) {
    Engine engine;
    // No render service was installed here, so this is the one the engine has by itself, without a
    // window or GL.
    RenderService& render = RenderService::Get();
    EXPECT_FALSE(render.HasGpu());
    GameObject* go = GameObject::Create("box");
    go->AddComponent<MeshFilter>()->SetMesh(Mesh::Primitive("Cube"));
    go->AddComponent<MeshRenderer>();
    GameObject* cam = GameObject::Create("camera");
    cam->AddComponent<Camera>();
    LogCapture log;
    render.RequestScreenshot("/tmp/never.png");
    // Refused at once and not on the next Tick, since without a GPU no later frame could serve the
    // request.
    EXPECT_EQ(log.Count(LogType::Error, "headless"), 1u);
    engine.RunFrames(3);
    EXPECT_EQ(render.LastCapture(), nullptr);
    render.BuildFrame();  // the CPU side works without GL
    // The box has no material, yet it is counted: gathering the objects does not depend on being
    // able to draw them.
    EXPECT_EQ(render.Stats().objectsSubmitted, 1);
}

TEST(OffscreenEs, TheSameShadersRunOnOpenGlEs3) {
    Engine engine;
    RenderOptions options;
    options.mode = WindowMode::Offscreen;
    options.width = 64;
    options.height = 64;
    options.vsync = false;
    // The one setting that matters here: the same scene pieces as above run on the ES context
    // instead.
    options.openGlEs = true;
    RenderService& render = engine.InstallService(RenderService::Create(options));
    ASSERT_TRUE(render.HasGpu());
    EXPECT_NE(render.GpuDescription().find("OpenGL ES"), std::string::npos) << render.GpuDescription();
    render.SetCaptureFrames(true);
    GameObject* cam = GameObject::Create("camera");
    cam->GetTransform().SetPosition({0, 0, -5});
    cam->AddComponent<Camera>();
    // The same blue three times makes the sky one flat colour, so any pixel without an object can
    // be compared with no gradient to work out.
    RenderSettings::SetSkybox(Material::CreateSky({0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}));
    GameObject* box = GameObject::Create("box");
    box->AddComponent<MeshFilter>()->SetMesh(Mesh::Primitive("Cube"));
    box->AddComponent<MeshRenderer>()->SetSharedMaterial(Material::Create({1, 0, 0, 1}, ShaderType::Unlit));
    GameObject* canvas = MakeCanvas();
    canvas->AddComponent<CanvasScaler>()->SetUiScaleMode(ScaleMode::ConstantPixelSize);
    MakeRect(canvas, "corner", {0, 0}, {0, 0}, {0, 0}, {10, 10}, {0, 0})
        ->AddComponent<Image>()
        ->SetColor({0, 1, 0, 1});
    // One frame shows the three shaders, each at a pixel that the others leave alone: the middle,
    // near the upper-right corner and near the lower-left corner.
    engine.Tick();
    ExpectColor(render.LastCapture()->PixelAt(32, 32), {1, 0, 0, 1}, kByte, "mesh shader");
    ExpectColor(render.LastCapture()->PixelAt(60, 60), {0, 0, 1, 1}, kByte, "sky shader");
    ExpectColor(render.LastCapture()->PixelAt(3, 3), {0, 1, 0, 1}, kByte, "UI shader");
}

TEST(WindowFit, APhoneShapedWindowFillsTheUsableAreaCentred) {
    struct Case {
        const char* why;
        WindowRect area, expected;
    };
    // The window takes the largest 540:1170 shape that fits. For 1280 by 1024 the width is 1024 *
    // 540 / 1170 = 472.6, rounded to 473, and x is (1280 - 473) / 2 = 403.5, cut to 403. At 300 by
    // 1000 the width limits, so the height is 300 * 1170 / 540 = 650 and y is 175. The area's own
    // offset is added, and no side goes below 1.
    const Case cases[] = {
        {"a 1280x1024 desktop: the height limits", {0, 0, 1280, 1024}, {403, 0, 473, 1024}},
        {"a panel at the top takes 40 points", {0, 40, 1920, 1040}, {720, 40, 480, 1040}},
        {"a second display to the right", {1920, 0, 1920, 1080}, {2631, 0, 498, 1080}},
        {"a narrow area: the width limits", {0, 0, 300, 1000}, {0, 175, 300, 650}},
        {"a 4K display grows the window", {0, 0, 3840, 2160}, {1421, 0, 997, 2160}},
        {"a degenerate area still gives a window", {5, 5, 0, 0}, {5, 5, 1, 1}},
    };
    for (const Case& c : cases) {
        const WindowRect fit = FitWindow(540, 1170, c.area);
        EXPECT_EQ(fit, c.expected) << c.why << ": got " << fit.x << "," << fit.y << " " << fit.width << "x"
                                   << fit.height;
    }
}

TEST(WindowFit, AWindowFittedToTheDisplayKeepsThePhoneShape) {
    Engine engine;
    RenderOptions options;
    options.mode = WindowMode::Windowed;
    options.fitToDisplay = true;
    // Without high-DPI scaling one window point is one pixel, so the screen size can be compared
    // with FitWindow's result directly.
    options.highDpi = false;
    options.vsync = false;
    RenderService& render = engine.InstallService(RenderService::Create(options));
    ASSERT_TRUE(render.HasGpu());
    // SDL's offscreen driver offers one 1024x768 display: 540x1170 would not fit on it.
    const WindowRect fit = FitWindow(540, 1170, {0, 0, 1024, 768});
    EXPECT_EQ(Screen::Width(), fit.width);
    EXPECT_EQ(Screen::Height(), fit.height);
    // Pins the height to a plain number, because the two checks above would also pass if FitWindow
    // itself were wrong.
    EXPECT_EQ(fit.height, 768);
}
