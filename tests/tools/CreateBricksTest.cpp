// create-bricks on real files: the bricks written into a level file are the ones the wall lays,
// the wall finds them when the level loads, a second run changes nothing, and what the tool
// cannot edit is refused with the reason.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/flow/GameBoot.h"
#include "gameplay/obstacles/WallBehaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/render/RenderService.h"
#include "tests/support/TempDir.h"
#include "tools/create-bricks/CreateBricks.h"

using Brawnfield::WallBehaviour;
using Brawnfield::Tools::CreateBricksInFile;

namespace {

class CreateBricksTest : public ::testing::Test {
protected:
    // The render service and the game's components are registered before a test instantiates a
    // level, whose text names components such as WallBehaviour.
    CreateBricksTest() {
        engine.InstallService(Platform::RenderService::Create({}));
        Brawnfield::RegisterGameComponents();
    }
    // The destructor body runs before the members are destroyed, so the coroutines are reset while
    // the engine still exists.
    ~CreateBricksTest() override { ZephyrCoroutine::CoroutineController::Reset(); }

    std::filesystem::path Write(const std::string& name, const std::string& json) {
        const auto file = dir / name;
        EXPECT_TRUE(TestSupport::WriteFileBytes(file, json));
        return file;
    }
    // The text is spliced from raw strings, with x written by std::to_string: -1.5 becomes
    // -1.500000, which is valid JSON. The width of 4 and height of 1.5 are what lead to the 14
    // bricks expected below.
    static std::string Wall(const std::string& name, float x) {
        return R"({ "template": "Prefabs/Obstacles/Wall", "name": ")" + name + R"(", "position": [)" +
               std::to_string(x) + R"(, 0.24, 12],
                   "overrides": { "WallBehaviour": { "_wallWidth": 4, "_wallHeight": 1.5 } } })";
    }
    /// The wall named `name` in the built file, with its bricks gathered.
    WallBehaviour* Built(const std::filesystem::path& file, const std::string& name) {
        auto built =
            Platform::Resources::InstantiateFromText(TestSupport::ReadFileBytes(file), file.string());
        EXPECT_TRUE(built) << built.ErrorMessage();
        // EXPECT_TRUE does not stop the test, so a failed load returns null here and the caller's
        // ASSERT_NE ends the test before the wall is used.
        if (!built) return nullptr;
        // The tick comes before the lookup so that the loaded wall has had a frame in which to
        // gather its bricks.
        engine.Tick();
        Platform::GameObject* wall = (*built)->GetTransform().Find(name);
        return wall ? wall->GetComponent<WallBehaviour>() : nullptr;
    }

    Platform::Engine engine;
    TestSupport::TempDir dir{"create-bricks"};
};

TEST_F(CreateBricksTest, WritesTheBricksTheWallLaysAndLeavesTheRestOfTheFileAlone) {
    // The wall sits one level down, in Section, beside an unrelated Marker. This shows both that
    // nested walls are found and that their neighbours stay as they were.
    const auto file = Write("Level_Walls.json", R"({
  "name": "Walls",
  "children": [
    { "name": "Marker", "position": [1, 2, 3] },
    { "name": "Section", "children": [)" + Wall("Wall", -1.5f) +
                                                    R"(] }
  ]
})");
    auto laid = CreateBricksInFile(file, 3);
    ASSERT_TRUE(laid) << laid.ErrorMessage();
    EXPECT_EQ(laid->walls, 1);
    // 5 + 4 + 5 = 14; the same count is then expected in the JSON, in the loaded wall and in the
    // reference wall.
    EXPECT_EQ(laid->bricks, 14) << "rows of 5, 4, 5 bricks";

    const auto written = nlohmann::json::parse(TestSupport::ReadFileBytes(file));
    // Both sides are parsed JSON, so the comparison is about content and a change of layout in the
    // file would not fail it.
    EXPECT_EQ(written["children"][0],
              nlohmann::json::parse(R"({ "name": "Marker", "position": [1, 2, 3] })"));
    const auto& wallNode = written["children"][1]["children"][0];
    // The wall's text had no children, so the only one must be the Bricks node that the tool
    // added.
    ASSERT_EQ(wallNode["children"].size(), 1u);
    EXPECT_EQ(wallNode["children"][0]["name"], "Bricks");
    EXPECT_EQ(wallNode["children"][0]["children"].size(), 14u);

    // Loading the file gives the wall the bricks it would lay itself, brick for brick.
    WallBehaviour* fromFile = Built(file, "Section/Wall");
    ASSERT_NE(fromFile, nullptr);
    ASSERT_EQ(fromFile->Bricks().size(), 14u);
    auto reference = Platform::Resources::InstantiateFromText(
        R"({ "name": "Reference", "children": [)" + Wall("Wall", -1.5f) + "] }", "reference");
    ASSERT_TRUE(reference) << reference.ErrorMessage();
    engine.Tick();
    auto* laidHere = (*reference)->GetTransform().Find("Wall")->GetComponent<WallBehaviour>();
    // The reference text holds no bricks, so the wall is told to lay them. Neither Section nor
    // Reference gives a position of its own, which keeps the two walls comparable.
    laidHere->CreateBricks();
    ASSERT_EQ(laidHere->Bricks().size(), 14u);
    // Bricks are paired by index, so the order must match as well as the places.
    for (size_t i = 0; i < 14; ++i) {
        const Platform::Transform& a = fromFile->Bricks()[i]->GetTransform();
        const Platform::Transform& b = laidHere->Bricks()[i]->GetTransform();
        EXPECT_LT(glm::distance(a.Position(), b.Position()), 1e-3f) << "brick " << i;
        EXPECT_LT(glm::distance(a.LossyScale(), b.LossyScale()), 1e-3f) << "brick " << i;
        // A quaternion and its negative are the same rotation, hence the absolute value. A dot
        // product of 0.9999 corresponds to an angle of about 1.6 degrees, so anything further
        // apart fails.
        EXPECT_GT(std::abs(glm::dot(a.Rotation(), b.Rotation())), 0.9999f) << "brick " << i;
    }

    // A second run finds every wall laid and leaves the file as it is.
    const std::string before = TestSupport::ReadFileBytes(file);
    auto again = CreateBricksInFile(file, 3);
    ASSERT_TRUE(again) << again.ErrorMessage();
    EXPECT_EQ(again->walls, 0);
    // The bytes are compared here, not the parsed JSON, so even a rewrite with other spacing would
    // fail.
    EXPECT_EQ(TestSupport::ReadFileBytes(file), before);
}

TEST_F(CreateBricksTest, RefusesWhatItCannotEditAndWritesNothing) {
    struct Case {
        const char* name;
        std::string json;
        const char* reason;
    };
    // The two walls of the first case stand at different places, -1.5 and 4, so their shared name
    // is the only clash. Each reason is a fragment that the error message must contain.
    const Case cases[] = {
        {"two walls of one name",
         R"({ "name": "L", "children": [)" + Wall("Wall", -1.5f) + "," + Wall("Wall", 4.0f) + "] }",
         "unique names"},
        {"a brick parent of its own",
         R"({ "name": "L", "children": [ { "template": "Prefabs/Obstacles/Wall",
               "overrides": { "WallBehaviour": { "_brickParent": "." } } } ] })",
         "_brickParent"},
        {"not JSON", "{ nope", "not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = Write("Level_Bad.json", c.json);
        auto laid = CreateBricksInFile(file, 1);
        ASSERT_FALSE(laid);
        EXPECT_NE(laid.ErrorMessage().find(c.reason), std::string::npos) << laid.ErrorMessage();
        // The file must still hold its original bytes after the refusal, including the text that
        // is not JSON at all.
        EXPECT_EQ(TestSupport::ReadFileBytes(file), c.json);
    }
}

}  // namespace
