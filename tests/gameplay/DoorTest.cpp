// Door sets and gates from the real prefabs: the draw of layouts and parts (forced parts
// included), the labels' colours, per-cent text and bar against the player's levels, the
// shrink when a set is removed; the multiplier gate; and levels whose pieces are broken.

#include "tests/gameplay/GameplayWorld.h"

#include <set>

#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/doors/DoorController.h"
#include "gameplay/level/TrackPieces.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Console.h"
#include "platform/core/Random.h"
#include "platform/render/Renderers.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::Color;

namespace {

/// A door set of one layout with `doors` doors side by side and these forced parts; `root` is
/// the path from the template's root to the set ("Set/" inside a level, "" on its own).
std::string DoorSet(int doors, const std::string& forced, const std::string& root = "Set/") {
    // The references and the nodes are built in one loop so that every path in "Doors" names a
    // child that exists. With two doors and the default root the paths are "Set/Layout/D0" and
    // "Set/Layout/D1".
    std::string refs, nodes;
    for (int i = 0; i < doors; ++i) {
        const std::string name = "D" + std::to_string(i);
        refs += (i ? ", " : "") + std::string("\"") + root + "Layout/" + name + "\"";
        // Doors stand two metres apart from x = -3, so four of them are at -3, -1, 1 and 3. The
        // comma goes before every entry but the first, as JSON allows no trailing one.
        nodes += (i ? ", " : "") + std::string(R"({ "template": "Prefabs/Doors/DoorNarrow", "name": ")") +
                 name + R"(", "position": [)" + std::to_string(-3.0f + 2.0f * float(i)) + ", 0, 0] }";
    }
    // The layout starts inactive. `root` has to prefix both the layout and its doors, since these
    // paths are resolved from the template's root and not from the set.
    return R"({ "name": "Set", "position": [0, 0, 40], "components": [ { "type": "DoorController",
        "_includedTypes": [)" +
           forced + R"(], "_doorTypes": [ { "DoorObject": ")" + root + R"(Layout", "Doors": [)" + refs +
           R"(] } ] } ], "children": [ { "name": "Layout", "active": false, "children": [ )" + nodes +
           " ] } ] }";
}

// Loads the shared assets once per test and lets a test build several levels one after another.
class DoorTest : public GameplayWorld {
protected:
    void SetUp() override {
        ASSERT_NE(LoadTutorials(), nullptr);
        ASSERT_NE(Load("Prefabs/DoorAssets"), nullptr);
    }
    // Returns null when the level does not load, so callers assert on the result. The check here
    // is an EXPECT because ASSERT can only be used in a function returning void.
    DoorController* StartWithSet(int doors, const std::string& forced) {
        level = LoadLevel(DoorSet(doors, forced));
        EXPECT_NE(level, nullptr);
        if (!level) return nullptr;
        body = level->Player->Upgrade.Get();
        // The level gets its first frame before the set is handed out, so tests read doors that
        // have already been drawn.
        engine.Tick();
        return engine.Find("Set")->GetComponent<DoorController>();
    }
    // Lists the doors of the drawn layout in their place order. The raw pointers belong to the
    // level and must not be used after Restart().
    std::vector<DoorBehaviour*> Doors(DoorController& set) const {
        std::vector<DoorBehaviour*> out;
        for (const auto& ref : set.CurrentDoorType()->Doors) out.push_back(ref.Get());
        return out;
    }
    // The tick gives the engine a frame after the destruction, before the next level brings
    // another object named "Set" for Find() to look up.
    void Restart() {
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
    }

    // Both point into the current level: after Restart() they are stale until the next
    // StartWithSet().
    BrawnfieldLevelBehaviour* level = nullptr;
    PlayerUpgradeBehaviour* body = nullptr;
};

// The draw is random, so each case runs 40 times. Some checks hold for every single run, while the
// spread over places and parts is checked on what all the runs gathered.
TEST_F(DoorTest, TheDoorsOfASetOfferDistinctPartsWithTheForcedOnesAlwaysAmongThem) {
    struct Case {
        const char* name;
        int doors;
        const char* forced;
        // A set, so "Leg" forced twice is expected once only. With four doors and nothing forced
        // it still lists all four parts, because four distinct doors use up every part.
        std::set<BodyType> mustOffer;
    };
    const Case cases[] = {
        {"four doors, nothing forced", 4, "", {BodyType::Head, BodyType::Arm, BodyType::Leg, BodyType::Butt}},
        {"legs forced twice, two doors", 2, R"("Leg", "Leg")", {BodyType::Leg}},
        {"head and butt forced, three doors", 3, R"("Head", "Butt")", {BodyType::Head, BodyType::Butt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<BodyType> others;  // what the free doors were given over the runs
        std::set<int> firstPlaces;  // where the first forced part stood
        for (int run = 0; run < 40; ++run) {
            // Fixed seeds 1000 to 1039 make the runs differ from each other yet repeat exactly, so
            // a failing draw can be reproduced.
            Platform::Random::InitState(1000 + run);
            DoorController* set = StartWithSet(c.doors, c.forced);
            ASSERT_NE(set, nullptr);
            const auto doors = Doors(*set);
            std::set<BodyType> offered;
            for (size_t i = 0; i < doors.size(); ++i) {
                offered.insert(doors[i]->GetBodyType());
                if (!c.mustOffer.count(doors[i]->GetBodyType())) others.insert(doors[i]->GetBodyType());
                // begin() is the lowest BodyType value in the set, not the first name in the
                // forced text. One part is enough to follow for the check on places.
                if (doors[i]->GetBodyType() == *c.mustOffer.begin()) firstPlaces.insert(int(i));
            }
            // The set drops duplicates, so equal sizes mean that no two doors offer the same part.
            EXPECT_EQ(offered.size(), doors.size()) << "no part twice";
            for (BodyType part : c.mustOffer) EXPECT_TRUE(offered.count(part));
            // The list grows to the number of doors: from none to four in the first case, from two
            // to three in the last.
            EXPECT_EQ(set->IncludedTypes().size(), doors.size()) << "the drawn parts become the list";
            Restart();
        }
        EXPECT_EQ(firstPlaces.size(), size_t(c.doors)) << "a forced part stands at every place over the runs";
        // With legs on one door, the other has three parts to choose from, and all three must have
        // turned up in the 40 runs.
        if (c.doors == 2) {
            EXPECT_EQ(others.size(), 3u) << "the free door gets each of the other three parts";
        }
    }
}

TEST_F(DoorTest, LabelsTakeThePartsLookAndFollowItsLevel) {
    DoorController* set = StartWithSet(2, R"("Arm", "Head")");
    ASSERT_NE(set, nullptr);
    auto doors = Doors(*set);
    // Both parts are forced but their places are drawn, so the doors are told apart by part and
    // not by index.
    DoorBehaviour* arms = doors[0]->GetBodyType() == BodyType::Arm ? doors[0] : doors[1];
    DoorBehaviour* head = arms == doors[0] ? doors[1] : doors[0];
    const DoorProperty look = AssetController::Instance()->GetDoorProperty(BodyType::Arm);
    ASSERT_EQ(look.Name, "ARMS");
    EXPECT_EQ(arms->NameText()->GetText(), "ARMS");
    EXPECT_EQ(arms->Icon()->GetSprite(), look.Icon);
    const Color bg = arms->Background()->GetColor();
    const Color bar = arms->FillImage()->GetColor();
    // Vec3 leaves out the alpha: the label takes only red, green and blue from the look, and its
    // alpha is checked separately against a fixed value.
    EXPECT_EQ(Platform::Vec3(bg), Platform::Vec3(look.BgColor));
    EXPECT_FLOAT_EQ(bg.a, 0.47058824f);
    EXPECT_EQ(Platform::Vec3(bar), Platform::Vec3(look.BgColor));
    EXPECT_FLOAT_EQ(bar.a, 0.627451f);

    // Each upgrade adds one level, and a level is worth a tenth of the bar: level 3 reads "%30"
    // and fills 0.3. The text is read before any frame runs, the bar only after its ease.
    for (int level = 1; level <= 10; ++level) {
        body->Upgrade(BodyType::Arm);
        EXPECT_EQ(arms->PercentTextElement()->GetText(), "%" + std::to_string(level * 10)) << "at once";
        engine.RunFor(0.12);
        EXPECT_FLOAT_EQ(arms->FillImage()->FillAmount(), float(level) / 10.0f)
            << "the bar eases there in 0.1 s";
    }
    // From level 10 down to 3. After one tick the text already shows the new level while the bar
    // is still between 1.0 and 0.3.
    body->UpgradeArms(-7);
    engine.Tick();
    EXPECT_EQ(arms->PercentTextElement()->GetText(), "%30");
    EXPECT_LT(arms->FillImage()->FillAmount(), 1.0f) << "on its way down";
    engine.RunFor(0.12);
    EXPECT_FLOAT_EQ(arms->FillImage()->FillAmount(), 0.3f);

    // Legs are on neither door, so the head must stay at 0 and the arms at 30 per cent.
    body->UpgradeLegs(4);
    engine.RunFor(0.12);
    EXPECT_EQ(head->PercentTextElement()->GetText(), "%0") << "other parts leave the bars alone";
    EXPECT_FLOAT_EQ(head->FillImage()->FillAmount(), 0.0f);
    EXPECT_EQ(arms->PercentTextElement()->GetText(), "%30");
}

// The six levels are gained before the set exists, so its doors cannot have seen the change and
// must read the current level themselves.
TEST_F(DoorTest, ASetMetLaterShowsTheLevelsReachedSoFar) {
    level = LoadLevel();
    ASSERT_NE(level, nullptr);
    engine.Tick();
    level->Player->Upgrade->UpgradeButt(6);
    // The root is "" because the set is itself the template's root here. No tick follows, so the
    // labels have to be right as soon as the set is instantiated.
    auto made = Platform::Resources::InstantiateFromText(DoorSet(2, R"("Butt")", ""), "late set",
                                                         &level->GetGameObject());
    ASSERT_TRUE(made) << made.ErrorMessage();
    auto* set = (*made)->GetComponent<DoorController>();
    for (DoorBehaviour* door : Doors(*set)) {
        // The second door's part is drawn freely; only the forced one has a known level.
        if (door->GetBodyType() != BodyType::Butt) continue;
        EXPECT_EQ(door->PercentTextElement()->GetText(), "%60");
        EXPECT_FLOAT_EQ(door->FillImage()->FillAmount(), 0.6f);
    }
}

TEST_F(DoorTest, RemovedSetsSwellThenShrinkAwayAndAPartWithoutALookIsStillADoor) {
    DoorController* set = StartWithSet(2, "");
    ASSERT_NE(set, nullptr);
    // The Ref turns null once the set is destroyed, which the raw pointer would not show.
    const Platform::Ref<DoorController> ref(set);
    set->DestroyDoors();
    set->DestroyDoors();  // a second call changes nothing
    float largest = 0.0f;
    // Samples the scale frame by frame to catch the peak above 1. The Ref is tested each time in
    // case the set goes within these frames.
    for (int frame = 0; frame < 8; ++frame) {
        engine.Tick();
        if (ref) largest = std::max(largest, ref->GetTransform().LocalScale().x);
    }
    EXPECT_GT(largest, 1.0f) << "the in-back ease swells first";
    engine.RunFor(0.2);
    EXPECT_EQ(ref.Get(), nullptr);

    // Door looks without the legs.
    AssetController* assets = AssetController::Instance();
    // Replaces the looks with the head's alone, so asking for the legs falls back to the part's
    // own name and no icon.
    ASSERT_TRUE(Platform::Resources::ApplyFields(*assets, R"({ "_doorDictionary": { "m_keys": ["Head"],
        "m_values": [ { "Name": "HEAD", "BgColor": "#8E5CFF" } ] } })",
                                                 "looks without legs"));
    Platform::LogCapture log;
    const DoorProperty grey = assets->GetDoorProperty(BodyType::Leg);
    EXPECT_EQ(grey.Name, "Leg");
    EXPECT_EQ(grey.Icon, nullptr);
    // Repeats the lookup so that the count below tells one message per part from one per call.
    assets->GetDoorProperty(BodyType::Leg);
    EXPECT_EQ(log.Count(Platform::LogType::Error, "no door look for the body part Leg"), 1u) << "said once";
}

TEST_F(DoorTest, AGateReadsItsNumberAndSwingsItsLeavesOpenAndShut) {
    auto made = Platform::Resources::Instantiate("Prefabs/Doors/Gate");
    ASSERT_TRUE(made) << made.ErrorMessage();
    auto* gate = (*made)->GetComponent<GateBehaviour>();
    ASSERT_NE(gate, nullptr);
    gate->Initialize(3);
    EXPECT_EQ(gate->Sign()->GetText(), "X3");
    // Euler angles are read as 0 to 360, so a leaf turned to -90 comes back as 270; taking off 360
    // restores the sign.
    auto yaw = [](Platform::GameObject* leaf) {
        float y = leaf->GetTransform().LocalEulerAngles().y;
        return y > 180.0f ? y - 360.0f : y;
    };
    gate->OpenDoors();
    engine.Tick();
    engine.Tick();
    EXPECT_LT(yaw(gate->LeftDoor()), 0.0f) << "both leaves move from the start";
    EXPECT_GT(yaw(gate->RightDoor()), 0.0f);
    // The extra 0.1 s makes sure the swing has ended before the angles are compared closely.
    engine.RunFor(gate->SwingTime() + 0.1);
    EXPECT_NEAR(yaw(gate->LeftDoor()), -90.0f, 0.01f);
    EXPECT_NEAR(yaw(gate->RightDoor()), 90.0f, 0.01f);
    gate->CloseDoors();
    engine.RunFor(gate->SwingTime() + 0.1);
    EXPECT_NEAR(yaw(gate->LeftDoor()), 0.0f, 0.01f);
    EXPECT_NEAR(yaw(gate->RightDoor()), 0.0f, 0.01f);
}

TEST_F(DoorTest, ALevelWithABrokenPieceIsRefusedWithTheFileTheLocationAndTheProblem) {
    struct Case {
        const char* name;
        const char* piece;
        const char* problem;
    };
    const Case cases[] = {
        {"no template", R"({ "at": 5 })", "a piece needs \"template\""},
        {"a missing template", R"({ "template": "Prefabs/Pickups/Gold", "at": 5 })",
         "the piece's template 'Prefabs/Pickups/Gold' does not exist"},
        {"no distance", R"({ "template": "Prefabs/Pickups/Money" })", "a piece needs \"at\""},
        {"no copies", R"({ "template": "Prefabs/Pickups/Money", "at": 5, "count": 0 })",
         "\"count\" must be 1..500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid piece comes first, so the error has to point at index 1 and not just at the
        // list. The path reads as second child "Pieces", first component, second piece.
        const std::string json = R"({ "name": "L", "components": [ { "type": "BrawnfieldLevelBehaviour" } ],
            "children": [ { "name": "Path", "components": [ { "type": "Spline", "_points": [[0,0,0],[0,0,50]] } ] },
              { "name": "Pieces", "components": [ { "type": "TrackPieces", "_path": "Path", "_pieces": [
                { "template": "Prefabs/Pickups/Money", "at": 2 }, )" +
                                 std::string(c.piece) + " ] } ] } ] }";
        Platform::LogCapture log;
        // The second argument only labels the text in messages; the JSON itself is passed in.
        auto made = Platform::Resources::InstantiateFromText(json, "Levels/Level_Test.json");
        ASSERT_FALSE(made);
        EXPECT_NE(made.ErrorMessage().find("Levels/Level_Test.json at /children/1/components/0/_pieces/1: "),
                  std::string::npos)
            << made.ErrorMessage();
        EXPECT_NE(made.ErrorMessage().find(c.problem), std::string::npos) << made.ErrorMessage();
    }
    // A door set forcing something that is not a body part is refused too.
    auto made = Platform::Resources::InstantiateFromText(DoorSet(2, "7", ""), "Levels/Level_Doors.json");
    // The 7 goes into "_includedTypes" as a bare number, so it is refused as a value and not as an
    // unknown name.
    ASSERT_FALSE(made);
    EXPECT_NE(made.ErrorMessage().find("holds 7, which is not a body part"), std::string::npos)
        << made.ErrorMessage();
}

}  // namespace
