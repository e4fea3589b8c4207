// Meshes, blend shapes, cameras, image fills and scene files: the renderer's data model,
// checked without GL.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/animation/Animation.h"
#include "platform/core/Console.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/RenderService.h"
#include "platform/render/Renderers.h"
#include "platform/render/Texture.h"
#include "tests/platform/UiFixtures.h"
#include "tests/support/TempDir.h"

using namespace Platform;
using namespace Platform::Testing;

namespace {

// Area covered by the triangles of a UI mesh.
float Area(const UiMeshBuilder& b) {
    float area = 0.0f;
    for (size_t i = 0; i + 2 < b.indices.size(); i += 3) {
        const Vec2 p0 = b.vertices[b.indices[i]].position, p1 = b.vertices[b.indices[i + 1]].position,
                   p2 = b.vertices[b.indices[i + 2]].position;
        // Half the absolute cross product, so winding does not matter. Overlapping triangles count
        // twice, which makes an overlap show up as too much area.
        area += std::fabs((p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y)) * 0.5f;
    }
    return area;
}

// True if any triangle contains the point; a point exactly on an edge counts as covered.
bool Covers(const UiMeshBuilder& b, Vec2 p) {
    auto sign = [](Vec2 a, Vec2 c, Vec2 d) { return (a.x - d.x) * (c.y - d.y) - (c.x - d.x) * (a.y - d.y); };
    for (size_t i = 0; i + 2 < b.indices.size(); i += 3) {
        const Vec2 a = b.vertices[b.indices[i]].position, c = b.vertices[b.indices[i + 1]].position,
                   d = b.vertices[b.indices[i + 2]].position;
        const float s1 = sign(p, a, c), s2 = sign(p, c, d), s3 = sign(p, d, a);
        // Inside, the point lies on the same side of all three edges. For the triangle (0,0),
        // (0,2), (2,0), the point (0.5,0.5) gives -1, -2, -1 and is inside, while (2,2) gives -4
        // and 4 for the first two edges and is outside. Testing for mixed signs accepts either
        // winding.
        const bool neg = s1 < 0 || s2 < 0 || s3<0, pos = s1> 0 || s2 > 0 || s3 > 0;
        if (!(neg && pos)) return true;
    }
    return false;
}

}  // namespace

TEST(Mesh, PrimitivesFaceOutwardsClockwiseAndHaveTheirSizes) {
    struct Case {
        const char* name;
        Vec3 extents;
    };
    // Extents are half sizes: the capsule and the cylinder are 2 units tall, and the plane is 10
    // by 10 with no thickness.
    const Case cases[] = {{"Cube", {0.5f, 0.5f, 0.5f}},    {"Sphere", {0.5f, 0.5f, 0.5f}},
                          {"Capsule", {0.5f, 1.0f, 0.5f}}, {"Cylinder", {0.5f, 1.0f, 0.5f}},
                          {"Plane", {5.0f, 0.0f, 5.0f}},   {"Quad", {0.5f, 0.5f, 0.0f}}};
    for (const Case& c : cases) {
        auto mesh = Mesh::Primitive(c.name);
        ASSERT_TRUE(mesh) << c.name;
        const Bounds& b = mesh->GetBounds();
        EXPECT_NEAR(glm::length(b.extents - c.extents), 0.0f, 1e-3f) << c.name;
        EXPECT_EQ(mesh->Indices().size() % 3, 0u);
        // Clockwise seen from the front: cross(b - a, c - a) points along the normals.
        int inward = 0;
        const auto& p = mesh->Vertices();
        const auto& n = mesh->Normals();
        for (size_t t = 0; t < mesh->Indices().size(); t += 3) {
            const uint32_t i0 = mesh->Indices()[t], i1 = mesh->Indices()[t + 1], i2 = mesh->Indices()[t + 2];
            const Vec3 face = glm::cross(p[i1] - p[i0], p[i2] - p[i0]);
            // A triangle without area has no facing direction, so it can be neither right nor
            // wrong.
            if (glm::length(face) < 1e-9f) continue;
            // The sum of the three corner normals stands for the face's own direction on curved
            // shapes. Only the sign is used, so nothing needs normalizing.
            if (glm::dot(face, n[i0] + n[i1] + n[i2]) < 0.0f) ++inward;
            // On a flat shape the normals are at right angles to every offset from the centre, so
            // this product would be zero and say nothing.
            if (std::string(c.name) != "Plane" && std::string(c.name) != "Quad") {
                EXPECT_GT(glm::dot(n[i0], p[i0] - b.center), -1e-3f) << c.name << ": normals point out";
            }
        }
        EXPECT_EQ(inward, 0) << c.name;
    }
    // Compares pointers: both names give the same mesh object, and an unknown name gives null.
    EXPECT_EQ(Mesh::Primitive("Box"), Mesh::Primitive("Cube"));
    EXPECT_EQ(Mesh::Primitive("Teapot"), nullptr);
}

TEST(Mesh, BadGeometryIsRefusedWithALogLine) {
    LogCapture log;
    Mesh mesh("broken");
    mesh.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Three vertices allow the indices 0 to 2, so 7 is out of range; the next call fails because
    // two indices do not make a triangle.
    EXPECT_FALSE(mesh.SetTriangles({0, 1, 7}));
    EXPECT_FALSE(mesh.SetTriangles({0, 1}));
    // A refused call leaves the mesh without indices, not with part of the list.
    EXPECT_TRUE(mesh.Indices().empty());
    // A blend shape needs one offset per vertex. One offset for three vertices is refused with -1
    // in place of an index.
    EXPECT_EQ(mesh.AddBlendShape("short", {{1, 0, 0}}), -1);
    EXPECT_EQ(log.Count(LogType::Error, "broken"), 3u);
    EXPECT_TRUE(mesh.SetTriangles({0, 2, 1}));  // wound the other way: turned to face its normals
    // No normals were ever supplied, so these three, one per vertex, were derived from the
    // geometry.
    EXPECT_EQ(mesh.Normals().size(), 3u);
}

TEST(SkinnedMeshRenderer, WeightsByIndexMorphTheMesh) {
    Engine engine;
    auto mesh = Mesh::CreateQuad();
    const size_t n = mesh->VertexCount();
    // Offsets are for full weight, and weights are percentages: 50 of (0, 1, 0) plus 25 of (2, 0,
    // 0) moves each vertex by (0.5, 0.5, 0).
    mesh->AddBlendShape("Up", std::vector<Vec3>(n, Vec3(0, 1, 0)));
    mesh->AddBlendShape("Right", std::vector<Vec3>(n, Vec3(2, 0, 0)));
    GameObject* go = GameObject::Create("body");
    auto* r = go->AddComponent<SkinnedMeshRenderer>();
    r->SetSharedMesh(mesh);
    EXPECT_EQ(r->DrawnMesh(), mesh.get());  // no weight: the shared mesh itself
    r->SetBlendShapeWeight(0, 50);
    r->SetBlendShapeWeight(1, 25);
    const Mesh* morphed = r->DrawnMesh();
    // Once a weight is set, the renderer draws a mesh of its own, because others may be using the
    // shared one.
    ASSERT_NE(morphed, mesh.get());
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(morphed->Vertices()[i], mesh->Vertices()[i] + Vec3(0.5f, 0.5f, 0)) << i;
    EXPECT_EQ(mesh->Vertices()[0], Vec3(-0.5f, -0.5f, 0));  // the shared mesh is untouched

    r->SetBlendShapeWeight(1, 250);  // clamped to 100
    EXPECT_FLOAT_EQ(r->GetBlendShapeWeight(1), 100.0f);
    // At the clamped weight of 100 the second shape adds its full 2 in x, while the first still
    // adds 0.5 in y.
    EXPECT_EQ(r->DrawnMesh()->Vertices()[0], mesh->Vertices()[0] + Vec3(2, 0.5f, 0));
    LogCapture log;
    // Only the shapes 0 and 1 exist. Writing to 2 and reading from -1 each log one error, and the
    // read returns 0.
    r->SetBlendShapeWeight(2, 10);
    EXPECT_FLOAT_EQ(r->GetBlendShapeWeight(-1), 0.0f);
    EXPECT_EQ(log.Count(LogType::Error, "index"), 2u);
    // The quad spans -0.5 to 0.5 in x and "Right" can push it to 2.5, so the bounds must span 3
    // units, a half size of 1.5, or a morphed mesh could be culled while still in view.
    EXPECT_GE(mesh->GetBounds().extents.x, 1.5f - 1e-5f);  // bounds allow for the shapes
}

TEST(Camera, ProjectsAndUnprojectsPoints) {
    Engine engine;
    // Fixes the screen size so that the centre is known below: (200, 400).
    Screen::Set(400, 800, 160);
    GameObject* go = GameObject::Create("cam");
    go->GetTransform().SetPosition({1, 2, -5});
    go->GetTransform().SetEulerAngles({20, 30, 0});
    auto* cam = go->AddComponent<Camera>();
    // With no camera tagged MainCamera, an untagged one is used.
    EXPECT_EQ(Camera::Main(), cam);
    for (Vec3 p : {Vec3(0, 0, 0), Vec3(3, -1, 10), Vec3(-2, 4, 2)}) {
        // The z of a screen point holds its depth in front of the camera, which is what lets
        // ScreenToWorldPoint find the same point again.
        const Vec3 s = cam->WorldToScreenPoint(p);
        const Vec3 back = cam->ScreenToWorldPoint(s);
        EXPECT_NEAR(glm::length(back - p), 0.0f, 1e-3f);
        // The ray gets only x and y, so it cannot return the point itself; instead its direction
        // must agree with the direction to the point, a dot product of 1.
        const Ray ray = cam->ScreenPointToRay(Vec2(s));
        const Vec3 toPoint = glm::normalize(p - ray.origin);
        EXPECT_NEAR(glm::dot(toPoint, ray.direction), 1.0f, 1e-5f);
    }
    // The view direction lands on the screen centre; +X world is to the right.
    const Vec3 ahead = go->GetTransform().Position() + go->GetTransform().Forward() * 10.0f;
    const Vec3 centre = cam->WorldToScreenPoint(ahead);
    EXPECT_NEAR(centre.x, 200, 1e-2f);
    EXPECT_NEAR(centre.y, 400, 1e-2f);
    EXPECT_NEAR(centre.z, 10, 1e-3f);
    EXPECT_GT(cam->WorldToScreenPoint(ahead + go->GetTransform().Right()).x, 200);
    // Screen y grows upwards, so a point further up lands above 400.
    EXPECT_GT(cam->WorldToScreenPoint(ahead + go->GetTransform().Up()).y, 400);

    GameObject* tagged = GameObject::Create("main");
    tagged->SetTag("MainCamera");
    auto* main = tagged->AddComponent<Camera>();
    // The tag wins over the camera that was created earlier, and once the tagged object is
    // inactive the choice falls back to the first one.
    EXPECT_EQ(Camera::Main(), main);
    tagged->SetActive(false);
    EXPECT_EQ(Camera::Main(), cam);
}

TEST(Image, FillMethodsCoverTheirShareOfTheRect) {
    Engine engine;
    GameObject* go = GameObject::Create("fill", nullptr);
    auto* image = go->AddComponent<Image>();
    image->SetType(ImageType::Filled);
    // Centred on the origin, so a horizontal fill of 0.3 from the left covers x from -50 to -20:
    // -30 is inside and 0 is not. A vertical fill of 0.6 from the bottom ends at y = 10, between
    // the probes 5 and 20.
    const Rect rect{-50, -50, 100, 100};
    struct Case {
        FillMethod method;
        int origin;
        bool clockwise;
        float amount;
        Vec2 inside, outside;
    };
    const Case cases[] = {
        {FillMethod::Horizontal, 0, true, 0.3f, {-30, 0}, {0, 0}},
        {FillMethod::Horizontal, 1, true, 0.3f, {30, 0}, {0, 0}},
        {FillMethod::Vertical, 0, true, 0.6f, {0, 5}, {0, 20}},
        {FillMethod::Vertical, 1, true, 0.6f, {0, -5}, {0, -20}},
        // From the bottom, clockwise: left side first.
        {FillMethod::Radial360, 0, true, 0.25f, {-30, -20}, {30, -20}},
        {FillMethod::Radial360, 0, false, 0.25f, {30, -20}, {-30, -20}},
        {FillMethod::Radial360, 2, true, 0.5f, {30, 10}, {-30, 10}},
        // From the bottom-left corner, clockwise: from straight up towards the right.
        {FillMethod::Radial90, 0, true, 0.5f, {-40, 10}, {10, -40}},
        {FillMethod::Radial180, 0, true, 0.5f, {-30, 10}, {30, 10}},
    };
    for (const Case& c : cases) {
        image->SetFillMethod(c.method);
        image->SetFillOrigin(c.origin);
        image->SetFillClockwise(c.clockwise);
        image->SetFillAmount(c.amount);
        UiMeshBuilder b;
        image->PopulateMesh(b, rect, GraphicContext{});
        const std::string what =
            "method " + std::to_string(static_cast<int>(c.method)) + " origin " + std::to_string(c.origin);
        // For Radial360 this holds because quarter and half turns cut a square into equal shares.
        // A new case with another amount could miss: 0.1 is 36 degrees and covers about 908 of the
        // 10000, not 1000.
        if (c.method == FillMethod::Horizontal || c.method == FillMethod::Vertical ||
            c.method == FillMethod::Radial360) {
            EXPECT_NEAR(Area(b), 10000.0f * c.amount, 1.0f) << what;
        }
        EXPECT_TRUE(Covers(b, c.inside)) << what;
        EXPECT_FALSE(Covers(b, c.outside)) << what;
    }
    // An amount of zero must give no triangles at all, not a set of flat ones.
    image->SetFillAmount(0);
    UiMeshBuilder empty;
    image->PopulateMesh(empty, rect, GraphicContext{});
    EXPECT_TRUE(empty.indices.empty());
}

TEST(Sprite, ImportSettingsBesideThePngSliceImages) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto root =
        std::filesystem::temp_directory_path() / ("brawn-sprites-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "Sprites");
    // The resource root is shared by the whole process, so the old one is kept and put back at the
    // end.
    const auto previous = Resources::Root();
    Resources::SetRoot(root);
    std::vector<uint8_t> px(40 * 20 * 4, 255);
    ASSERT_TRUE(WritePng(root / "Sprites/Frame.png", 40, 20, px).Ok());
    std::ofstream(root / "Sprites/Frame.sprite.json")
        << R"({"pixelsPerUnit": 200, "border": [8, 4, 8, 4], "filter": "Point"})";
    // The left and right borders add up to 60 pixels, more than the image's width of 40.
    std::ofstream(root / "Sprites/Bad.sprite.json") << R"({"border": [30, 0, 30, 0]})";
    ASSERT_TRUE(WritePng(root / "Sprites/Bad.png", 40, 20, px).Ok());

    Engine engine;
    auto sprite = Sprite::Load("Sprites/Frame");
    EXPECT_FALSE(sprite->IsFallback());
    EXPECT_EQ(sprite->Border(), Vec4(8, 4, 8, 4));
    EXPECT_FLOAT_EQ(sprite->PixelsPerUnit(), 200.0f);
    EXPECT_EQ(sprite->GetTexture()->Filter(), FilterMode::Point);
    LogCapture log;
    // Only the impossible border is dropped, with one error line for the settings file.
    EXPECT_FALSE(Sprite::Load("Sprites/Bad")->HasBorder());
    EXPECT_EQ(log.Count(LogType::Error, "Bad.sprite.json"), 1u);
    // A name longer than a file name may be: the file system's error threw past the loader.
    EXPECT_TRUE(Sprite::Load("Sprites/" + std::string(300, 'x'))->IsFallback());
    // Counted after both loads, so a single line also shows that the bad border did not turn its
    // image into the white fallback.
    EXPECT_EQ(log.Count(LogType::Error, "using a white sprite"), 1u);

    // Sliced: nine pieces; the corners keep their size (8 px at 200 px per unit = 4 units).
    GameObject* go = GameObject::Create("frame");
    auto* image = go->AddComponent<Image>();
    image->SetSprite(sprite);
    image->SetType(ImageType::Sliced);
    UiMeshBuilder b;
    image->PopulateMesh(b, Rect{0, 0, 100, 50}, GraphicContext{});
    // Each of the nine pieces is two triangles, so six indices.
    EXPECT_EQ(b.indices.size(), 9u * 6u);
    EXPECT_EQ(b.vertices[0].position, Vec2(0, 0));
    // The vertical border follows the same scale: 4 px become 2 units. Vertex 2 is the corner of
    // the first piece opposite vertex 0.
    EXPECT_EQ(b.vertices[2].position, Vec2(4, 2));         // bottom-left corner piece
    EXPECT_NEAR(b.vertices[2].uv.x, 8.0f / 40.0f, 1e-6f);  // its texture corner
    // The pieces add up to the full 100 by 50, so they leave no gap and do not overlap.
    EXPECT_NEAR(Area(b), 5000.0f, 1e-2f);

    // Drops the cached sprites that came from the folder about to be deleted, so that later tests
    // do not get them.
    Sprite::ClearCache();
    Resources::SetRoot(previous);
    std::filesystem::remove_all(root);
}

TEST(Texture, AFileIsDecodedOnceAtFirstUseAndABrokenBodyDrawsWhite) {
    TestSupport::TempDir dir("textures");
    // 3 × 2, bottom row red, top row blue (rows bottom first).
    std::vector<uint8_t> px;
    for (int i = 0; i < 3; ++i) px.insert(px.end(), {255, 0, 0, 255});
    for (int i = 0; i < 3; ++i) px.insert(px.end(), {0, 0, 255, 255});
    ASSERT_TRUE(WritePng(dir / "good.png", 3, 2, px).Ok());
    ASSERT_TRUE(WritePng(dir / "later-broken.png", 3, 2, px).Ok());
    std::ofstream(dir / "text.png") << "not an image";

    // Loading reads only the header, which is enough for the size; the pixels wait until something
    // asks for them.
    auto good = Texture::LoadFile(dir / "good.png");
    auto broken = Texture::LoadFile(dir / "later-broken.png");
    ASSERT_TRUE(good.Ok() && broken.Ok());
    EXPECT_EQ((*good)->Width(), 3);
    EXPECT_EQ((*good)->Height(), 2);
    EXPECT_FALSE(Texture::LoadFile(dir / "text.png").Ok()) << "the header is read at load";

    // Decoded at first use and kept: the file may go away afterwards.
    EXPECT_EQ((*good)->GetPixel(1, 0), Color(1, 0, 0, 1));
    std::filesystem::remove(dir / "good.png");
    EXPECT_EQ((*good)->GetPixel(1, 1), Color(0, 0, 1, 1));
    // The whole buffer matches what was written, so the bottom-first row order survives both
    // writing and decoding.
    EXPECT_EQ((*good)->Pixels(), px);

    // A body cut short after the header was read: white, one error line naming the file.
    const std::string bytes = TestSupport::ReadFileBytes(dir / "later-broken.png");
    // A PNG signature takes 8 bytes and the header chunk 25, so 40 bytes keep the size readable
    // but cut off the pixel data.
    std::ofstream(dir / "later-broken.png", std::ios::binary | std::ios::trunc) << bytes.substr(0, 40);
    LogCapture log;
    EXPECT_EQ((*broken)->GetPixel(0, 0), Color(1, 1, 1, 1));
    EXPECT_EQ((*broken)->Pixels().size(), 3u * 2u * 4u);
    // Pixels were asked for twice but only one error was logged: the failed decode is remembered
    // and not tried again.
    EXPECT_EQ(log.Count(LogType::Error, "later-broken.png"), 1u);
}

TEST(SceneFiles, TheRenderDemoSceneLoadsHeadless) {
    Engine engine;
    // Scene files name components by type, so the types have to be registered before the scene is
    // loaded.
    RegisterRenderComponents();
    RegisterUiComponents();
    RegisterAnimationComponents();
    LogCapture log;
    auto roots = Resources::LoadScene("Scenes/RenderDemo");
    ASSERT_TRUE(roots.Ok()) << roots.ErrorMessage();
    // Running two frames also brings out errors that only appear once the components are updated.
    engine.RunFrames(2);
    EXPECT_EQ(log.Count(LogType::Error), 0u);
    EXPECT_EQ(log.Count(LogType::Warning), 0u);
    EXPECT_TRUE(RenderSettings::Fog());
    ASSERT_TRUE(RenderSettings::Skybox());
    EXPECT_EQ(RenderSettings::Skybox()->Shader(), ShaderType::SkyGradient);
    EXPECT_EQ(Camera::Main()->GetGameObject().Name(), "Main Camera");
    EXPECT_EQ(RenderService::Get().Renderers().size(), 9u);
    // The button takes a tap through the real event system.
    GameObject* buttonObject = engine.Find("Claim button");
    ASSERT_TRUE(buttonObject);
    int clicks = 0;
    buttonObject->GetComponent<Button>()->OnClick().Subscribe([&] { ++clicks; });
    // The button's world centre is passed as the pointer position, so this relies on canvas units
    // matching screen pixels.
    SimulatedPointer::Tap(Vec2(GetRectTransform(*buttonObject)->WorldCenter()));
    engine.Tick();
    EXPECT_EQ(clicks, 1);
}

TEST(SceneFiles, BadRenderDataRefusesTheTemplateWithItsLocation) {
    Engine engine;
    RegisterRenderComponents();
    struct Case {
        const char* json;
        const char* fragment;
    };
    // Each template has one fault: an unknown mesh name, a field of view of 200, a number as the
    // material, an unknown light type. The message must contain the fragment, so the author of the
    // data can find the place.
    const Case cases[] = {
        {R"({"components": [{"type": "MeshFilter", "mesh": "Teapot"}]})", "Teapot"},
        {R"({"components": [{"type": "Camera", "fieldOfView": 200}]})", "fieldOfView"},
        {R"({"components": [{"type": "MeshRenderer", "material": 3}]})", "material"},
        {R"({"components": [{"type": "Light", "lightType": "Laser"}]})", "Laser"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        auto made = Resources::InstantiateFromText(c.json, "bad.json");
        EXPECT_FALSE(made.Ok()) << c.json;
        EXPECT_NE(made.ErrorMessage().find(c.fragment), std::string::npos) << made.ErrorMessage();
    }
    LogCapture log;
    auto material = Material::Load("Materials/DoesNotExist");
    EXPECT_TRUE(log.Contains("DoesNotExist"));
    // A missing material is logged but still gives a usable white one, so callers need no null
    // check.
    EXPECT_EQ(material->GetColor(), Colors::White);
}
