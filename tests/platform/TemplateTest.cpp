/*
 * Checks how JSON templates and scenes become objects: fields are read, paths are resolved to
 * objects or components, nested templates are merged with their overrides, and bad or oversized
 * input is refused as a whole. The fixture points the resource root at a temporary directory, so
 * tests write small files there and build them by name. Two test components do the observing: one
 * has fields of many kinds, the other builds further templates while it wakes. The refusal tests
 * compare the engine's object count before the build and after a frame, to see that nothing was
 * left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"

using namespace Platform;

namespace {

enum class Kind { Head = 0, Arm = 1, Leg = 2 };
constexpr EnumName kKindNames[] = {{"Head", 0}, {"Arm", 1}, {"Leg", 2}};
// The argument's type alone picks the overload, and its value is ignored. The table's order is the
// one listed in the error for an unknown name: Head, Arm, Leg.
std::span<const EnumName> EnumNames(Kind) { return kKindNames; }

// Has a Fields method of its own, so a list of batches can be read element by element with the
// same visitor.
struct Batch {
    float delay = 0.0f;
    std::vector<int> items;
    void Fields(FieldVisitor& f) {
        f.Field("Delay", delay);
        f.Field("Items", items);
    }
};

// The defaults differ from the values the first test writes, such as a count of 3 against 7, so a
// field that was not read shows up.
struct Probe : Component {
    int count = 3;
    float speed = 1.0f;
    std::string label = "none";
    Vec3 offset{0.0f};
    Color tint = Colors::White;
    Kind kind = Kind::Head;
    std::vector<Batch> batches;
    Ref<GameObject> target;
    Ref<Probe> other;
    TemplateRef prefab;
    bool awokeWithFields = false;
    void Fields(FieldVisitor& f) override {
        f.Field("_count", count);
        f.Field("_speed", speed);
        f.Field("_label", label);
        f.Field("_offset", offset);
        f.Field("_tint", tint);
        f.Field("_kind", kind);
        f.Field("_batches", batches);
        f.Field("_target", target);
        f.Field("_other", other);
        f.Field("_prefab", prefab);
    }
    // True only if both the plain fields and the two references were in place before Awake ran.
    // The 7 matches the first test's template; with other counts the flag stays false.
    void Awake() override { awokeWithFields = count == 7 && target && other; }
};

// Makes objects while it wakes, as level decorations do: `_count` copies of `_prefab` below
// itself, or a refusal of the build it wakes in.
struct Spawner : Component {
    TemplateRef prefab;
    int count = 0;
    std::string refuse;
    // Not listed in Fields, so it reflects the copies really made and cannot be set by a template.
    int built = 0;
    void Fields(FieldVisitor& f) override {
        f.Field("_prefab", prefab);
        f.Field("_count", count);
        f.Field("_refuse", refuse);
    }
    void Awake() override {
        if (!refuse.empty()) Resources::RefuseBuild(refuse);
        // A copy that fails by itself is skipped and the loop goes on. Once the surrounding build
        // is refused, the remaining copies are not tried.
        for (int i = 0; i < count; ++i) {
            if (prefab.Instantiate(&GetGameObject()))
                ++built;
            else if (Resources::BuildRefused())
                break;
        }
    }
};

// Wraps the inner JSON in the given number of parents. Nested(2, "{}") gives {"children":
// [{"children": [{}]}]}: three objects, and five levels of JSON, because a parent adds both an
// object and an array.
std::string Nested(int depth, const std::string& inner) {
    std::string json;
    for (int i = 0; i < depth; ++i) json += R"({"children": [)";
    json += inner;
    for (int i = 0; i < depth; ++i) json += "]}";
    return json;
}

class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ComponentRegistry::Register<Probe>("Probe");
        ComponentRegistry::Register<Spawner>("Spawner");
        // The process id keeps test processes that run at the same time out of each other's files.
        root = std::filesystem::temp_directory_path() / ("brawn-templates-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "Prefabs");
        // The root is shared by the whole process, so it is saved here for TearDown to put back.
        previousRoot = Resources::Root();
        Resources::SetRoot(root);
    }
    void TearDown() override {
        Resources::SetRoot(previousRoot);
        std::filesystem::remove_all(root);
    }
    // The temporary stream is closed at the end of its statement, so the text is written out
    // before the cache is cleared. Clearing matters because tests rewrite the same file name, and
    // a cached template would hide the new text.
    void Write(const std::string& rel, const std::string& text) {
        std::ofstream(root / rel) << text;
        Resources::ClearCache();
    }
    std::filesystem::path root, previousRoot;
    Engine engine;
};

TEST_F(TemplateTest, ReadsFieldsAndResolvesReferencesBeforeAwake) {
    // The references point at children that come later in the JSON than the component using them,
    // so they can be resolved only after the objects exist.
    Write("Prefabs/Thing.json", R"({
      "name": "Thing", "position": [1, 2, 3], "scale": 2,
      "components": [{ "type": "Probe", "_count": 7, "_speed": 2.5, "_label": "hi",
                       "_offset": [0, 1, 0], "_tint": "#FF000080", "_kind": "Leg",
                       "_batches": [{"Delay": 0.5, "Items": [1, 2]}],
                       "_target": "Body/Hand", "_other": "Body", "_prefab": "Prefabs/Other" }],
      "children": [{ "name": "Body", "components": [{"type": "Probe"}],
                     "children": [{"name": "Hand", "active": false}] }]
    })");
    auto result = Resources::Instantiate("Prefabs/Thing");
    ASSERT_TRUE(result) << result.ErrorMessage();
    GameObject* go = *result;
    auto* p = go->GetComponent<Probe>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 7);
    EXPECT_FLOAT_EQ(p->speed, 2.5f);
    EXPECT_EQ(p->label, "hi");
    EXPECT_EQ(p->kind, Kind::Leg);
    // The last two hex digits are the alpha: 80 is 128 of 255.
    EXPECT_NEAR(p->tint.a, 128.0f / 255.0f, 1e-6);
    ASSERT_EQ(p->batches.size(), 1u);
    EXPECT_EQ(p->batches[0].items, (std::vector<int>{1, 2}));
    EXPECT_EQ(p->target.Get(), go->GetTransform().Find("Body/Hand"));
    // A path in a component reference names an object; the reference takes the component of its
    // type from there.
    EXPECT_EQ(p->other.Get(), go->GetTransform().Find("Body")->GetComponent<Probe>());
    EXPECT_EQ(p->prefab.path, "Prefabs/Other");
    EXPECT_TRUE(p->awokeWithFields);
    // A single number for the scale applies to all three axes.
    EXPECT_EQ(go->GetTransform().LocalScale(), Vec3(2.0f));
    // An inactive object can still be found by path and be the target of a reference.
    EXPECT_FALSE(go->GetTransform().Find("Body/Hand")->ActiveSelf());
}

TEST_F(TemplateTest, NestedTemplateWithOverrides) {
    Write("Prefabs/Inner.json",
          R"({"name": "Inner", "components": [{"type": "Probe", "_count": 1, "_target": "."}]})");
    Write("Prefabs/Outer.json", R"({"name": "Outer", "children": [
        {"template": "Prefabs/Inner", "name": "A", "position": [0, 0, 5], "overrides": {"Probe": {"_count": 9}}},
        {"template": "Prefabs/Inner", "name": "B"}]})");
    auto result = Resources::Instantiate("Prefabs/Outer");
    ASSERT_TRUE(result) << result.ErrorMessage();
    GameObject* a = (*result)->GetTransform().Find("A");
    GameObject* b = (*result)->GetTransform().Find("B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetComponent<Probe>()->count, 9);
    // Both children come from the same template, so the 1 here shows that A's override did not
    // change the template they share.
    EXPECT_EQ(b->GetComponent<Probe>()->count, 1);
    EXPECT_EQ(a->GetComponent<Probe>()->target.Get(), a);  // "." is the nested template's own root
    EXPECT_FLOAT_EQ(a->GetTransform().LocalPosition().z, 5.0f);
}

TEST_F(TemplateTest, BrokenTemplatesAreRefusedWithLocation) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // The expected text is a part of the message. 1e308 fits a double but not an int,
    // 18446744073709551615 is 2^64 - 1, and 1e39 is above the largest float, about 3.4e38. In the
    // 1e999 case the column counts the spaces inside the raw string: 14 of them and 10 characters
    // of key put the number at column 25, so re-indenting that case changes the expected message.
    const Case cases[] = {
        {R"({"components": [{"type": "Probe", "_count": "many"}]})",
         "/components/0/_count: expected an integer"},
        {R"({"components": [{"type": "Nope"}]})", "unknown component type 'Nope'"},
        {R"({"components": [{"type": "Probe", "_target": "Missing/Path"}]})",
         "no object at path 'Missing/Path'"},
        {R"({"components": [{"type": "Probe", "_kind": "Tail"}]})",
         "unknown name 'Tail' (one of: Head, Arm, Leg)"},
        {R"({"children": [{"template": "Prefabs/DoesNotExist"}]})", "missing resource"},
        {R"({"children": [{"template": "../../etc/passwd"}]})", "must not contain '..'"},
        {R"({"components": [)", "not valid JSON"},
        // Converting these would be undefined behaviour (and differs between x86 and ARM).
        {R"({"components": [{"type": "Probe", "_count": 1e308}]})",
         "/components/0/_count: integer out of range"},
        {R"({"components": [{"type": "Probe", "_count": 18446744073709551615}]})", "integer out of range"},
        {R"({"components": [{"type": "Probe", "_speed": 1e39}]})",
         "/components/0/_speed: number out of range for a float"},
        {R"({"components": [{"type": "Probe", "_count": 2.5}]})", "expected an integer, got a number"},
        // The library throws a different exception for a number beyond a double's range.
        {R"({"components": [{"type": "Probe",
              "_speed": 1e999}]})",
         "not valid JSON at line 2, column 25: number overflow parsing '1e999'"},
    };
    for (const auto& c : cases) {
        Write("Prefabs/Broken.json", c.json);
        // Created anew for each case, so the count of exactly one error covers this build alone.
        LogCapture log;
        const size_t before = engine.ObjectCount();
        auto result = Resources::Instantiate("Prefabs/Broken");
        EXPECT_FALSE(result) << c.json;
        EXPECT_NE(result.ErrorMessage().find(c.expected), std::string::npos) << result.ErrorMessage();
        EXPECT_NE(result.ErrorMessage().find("Broken.json"), std::string::npos) << result.ErrorMessage();
        EXPECT_EQ(log.Count(LogType::Error, "Prefabs/Broken"), 1u);
        // Destroyed objects may stay until a frame has run, so the count is compared after one.
        engine.Tick();
        EXPECT_EQ(engine.ObjectCount(), before) << "nothing of a refused template stays";
    }
}

TEST_F(TemplateTest, ChildrenAddedToATopLevelTemplateReferToItsRoot) {
    Write("Prefabs/Rig.json", R"({"name": "Rig", "components": [{"type": "Probe"}]})");
    Write("Prefabs/Scene.json", R"({"template": "Prefabs/Rig", "children": [
        {"name": "Extra", "components": [{"type": "Probe", "_target": "Extra", "_other": "."}]}]})");
    auto result = Resources::Instantiate("Prefabs/Scene");
    ASSERT_TRUE(result) << result.ErrorMessage();
    // The child was added from outside the rig, yet its paths start at the rig's root: "Extra"
    // leads back to the child itself and "." to the root's Probe.
    auto* extra = (*result)->GetTransform().Find("Extra")->GetComponent<Probe>();
    EXPECT_EQ(extra->target.Get(), &extra->GetGameObject());
    EXPECT_EQ(extra->other.Get(), (*result)->GetComponent<Probe>());
}

TEST_F(TemplateTest, SelfIncludingTemplateIsRefused) {
    // The file includes itself, so building it would not end; the nesting bound is what stops it.
    Write("Prefabs/Loop.json", R"({"children": [{"template": "Prefabs/Loop"}]})");
    LogCapture log;
    auto result = Resources::Instantiate("Prefabs/Loop");
    EXPECT_FALSE(result);
    EXPECT_NE(result.ErrorMessage().find("nest deeper"), std::string::npos);
}

// A misspelt key leaves the real field at its default and the build succeeds, so the warning is
// the one sign of the mistake.
TEST_F(TemplateTest, UnknownFieldIsAWarningNotARefusal) {
    Write("Prefabs/Typo.json", R"({"components": [{"type": "Probe", "_cuont": 4}]})");
    LogCapture log;
    auto result = Resources::Instantiate("Prefabs/Typo");
    ASSERT_TRUE(result);
    EXPECT_EQ(log.Count(LogType::Warning, "has no field '_cuont'"), 1u);
}

TEST_F(TemplateTest, HostileSizesAreRefusedWithAMessageAndNothingStays) {
    std::string manyChildren = R"({"children": [)";
    // The <= makes one child more than the cap allows, and the root comes on top.
    for (size_t i = 0; i <= Resources::MaxObjectsPerBuild; ++i) manyChildren += i ? ",{}" : "{}";
    manyChildren += "]}";
    std::string manyComponents = R"({"components": [)";
    for (size_t i = 0; i <= Resources::MaxObjectsPerBuild; ++i)
        manyComponents += i ? R"(,{"type": "Probe"})" : R"({"type": "Probe"})";
    manyComponents += "]}";
    // Two templates each well inside the JSON bound nest objects past the object bound.
    Write("Prefabs/Deep40.json", Nested(40, "{}"));
    struct Case {
        std::string json;
        const char* expected;
    };
    // The second case stays below the JSON bound in either file, with 40 * 2 + 1 = 81 levels, but
    // puts 40 parents above a template 41 objects deep, past 64. The spawner asks for 2000 * 41 =
    // 82000 objects. In the last case the name alone fills the byte limit, and the JSON around it
    // goes over.
    const Case cases[] = {
        {Nested(20000, "{}"), "nest deeper than 128 levels"},  // overflowed the builder's stack
        {Nested(40, R"({"template": "Prefabs/Deep40"})"), "objects nest deeper than 64 levels"},
        {manyChildren, "builds more than 50000 objects"},
        {manyComponents, "builds more than 50000 objects and components"},
        {R"({"components": [{"type": "Spawner", "_prefab": "Prefabs/Deep40", "_count": 2000}]})",
         "builds more than 50000 objects"},
        {R"({"components": [{"type": "Spawner", "_refuse": "no road here"}]})", "Broken.json: no road here"},
        {"{\"name\": \"" + std::string(Resources::MaxTemplateBytes, 'x') + "\"}",
         "larger than 8 MiB; refused"},
    };
    for (const auto& c : cases) {
        Write("Prefabs/Broken.json", c.json);
        LogCapture log;
        const size_t before = engine.ObjectCount();
        auto result = Resources::Instantiate("Prefabs/Broken");
        ASSERT_FALSE(result) << c.expected;
        EXPECT_NE(result.ErrorMessage().find(c.expected), std::string::npos) << result.ErrorMessage();
        EXPECT_LE(log.Count(LogType::Error), 2u) << "the refusal, and the nested build that hit the cap";
        engine.Tick();
        EXPECT_EQ(engine.ObjectCount(), before) << "nothing of a refused template stays";
    }
    // Inside the bounds, a build that spawns templates while waking succeeds, and the next
    // build counts afresh.
    Write("Prefabs/Ok.json",
          R"({"components": [{"type": "Spawner", "_prefab": "Prefabs/Deep40", "_count": 100}]})");
    auto ok = Resources::Instantiate("Prefabs/Ok");
    ASSERT_TRUE(ok) << ok.ErrorMessage();
    // 100 copies of 41 objects are 4100, well inside the cap, so none may be dropped.
    EXPECT_EQ((*ok)->GetComponent<Spawner>()->built, 100);

    // A scene is one build: its objects together are held to the cap.
    std::string scene = R"({"objects": [)";
    // 1300 templates of 41 objects make 53300. One template is far below the cap, so the refusal
    // shows that the count runs on through the scene.
    for (int i = 0; i < 1300; ++i) scene += std::string(i ? "," : "") + R"({"template": "Prefabs/Deep40"})";
    LogCapture log;
    // Counted again here, because the objects of the successful build above are still alive.
    const size_t before = engine.ObjectCount();
    auto refused = Resources::LoadSceneFromText(scene + "]}", "Scenes/Crowded.json");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.ErrorMessage().find("Scenes/Crowded.json: builds more than 50000 objects"),
              std::string::npos)
        << refused.ErrorMessage();
    engine.Tick();
    EXPECT_EQ(engine.ObjectCount(), before);
}

}  // namespace
