// The level check on small levels built for real: a road along +z from the origin (distances
// along it are z), the player at its start, and the pieces of each case, laid as level files lay
// them (money and door sets by TrackPieces, obstacles as nodes of the level).

#include "tests/gameplay/GameplayWorld.h"

#include <algorithm>

#include "gameplay/level/LevelCheck.h"

using namespace GameplayTesting;
using Brawnfield::LevelCheckReport;

namespace {

// Each test puts a level together from JSON snippets, has Check build it and fill a report through
// InspectLevel, and then judges the report alone. The builders make two kinds of snippet that must
// not be mixed: track pieces, placed by their distance along the path, and nodes, placed by world
// position. Check takes them as separate arguments because they go into different lists of the
// level. Expected findings are given as fragments of their text and matched together with their
// severity.
std::string Money(float at, int count, float offset = 0.0f) {
    return R"({ "template": "Prefabs/Pickups/Money", "at": )" + std::to_string(at) + R"(, "count": )" +
           std::to_string(count) + R"(, "spacing": 1.3, "offset": )" + std::to_string(offset) + " }";
}
// A track piece: it has no world position, just the distance at which it is laid along the path.
std::string Piece(const std::string& templatePath, float at) {
    return R"({ "template": ")" + templatePath + R"(", "at": )" + std::to_string(at) + " }";
}
std::string Doors(float at) { return Piece("Prefabs/Doors/DoorSet", at); }
// A node of the level. Its z equals the distance along the path as long as the road is straight;
// on a bent road the two differ. Without overrides the key is left out altogether, which keeps the
// JSON valid.
std::string Node(const std::string& templatePath, const std::string& name, float x, float z,
                 const std::string& overrides = "") {
    return R"({ "template": ")" + templatePath + R"(", "name": ")" + name + R"(", "position": [)" +
           std::to_string(x) + ", 0, " + std::to_string(z) + "]" +
           (overrides.empty() ? "" : R"(, "overrides": )" + overrides) + " }";
}
// A non-zero x moves the pad sideways off the road's centre.
std::string JumpPad(float z, float requirement, float x = 0.0f) {
    return Node("Prefabs/Obstacles/JumpPad", "Jump Pad", x, z,
                R"({ "JumpBehaviour": { "_buttRequirement": )" + std::to_string(requirement) + " } }");
}
std::string Slider(float z, int level) {
    return Node("Prefabs/Obstacles/Slider", "Slider", 0, z,
                R"({ "SliderBehaviour": { "_level": )" + std::to_string(level) + " } }");
}
// Placed by its left end, as the README says; no bricks needed to judge it.
std::string Wall(float z, int durability) {
    // The x of -2.5 is the left end, so a wall that lies across the road must not be reported as
    // standing off its centre.
    return Node("Prefabs/Obstacles/Wall", "Wall", -2.5f, z,
                R"({ "WallBehaviour": { "_wallDurability": )" + std::to_string(durability) + " } }");
}
std::string Finish(float z) { return Node("Prefabs/FinishLine", "Finish", 0, z); }

// The separator goes in front of a part once there is text before it. Parts should not be empty,
// as an empty one after others would leave a stray comma in the JSON list.
std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

class LevelCheckTest : public GameplayWorld {
protected:
    // Loaded once per test, ahead of the levels with door sets that Check builds.
    LevelCheckTest() { Load("Prefabs/DoorAssets"); }

    // The default road is straight and 200 m long; a case that needs a bend passes its own points.
    LevelCheckReport Check(const std::string& pieces, const std::string& nodes,
                           const std::string& points = "[[0, 0, 0], [0, 0, 100], [0, 0, 200]]") {
        const std::string json = R"({ "name": "Checked Level",
            "components": [ { "type": "BrawnfieldLevelBehaviour", "Player": "Player" } ],
            "children": [
              { "name": "Path", "components": [ { "type": "Spline", "_points": )" +
                                 points + R"( } ] },
              { "name": "Pieces", "components": [ { "type": "TrackPieces", "_path": "Path", "_pieces": [)" +
                                 pieces + R"(] } ] },
              { "template": "Prefabs/Player", "name": "Player", "overrides": { "SplineFollower": { "_spline": "Path" } } })" +
                                 (nodes.empty() ? "" : ", " + nodes) + "] }";
        LevelCheckReport report;
        Platform::GameObject* level = LoadText(json, "checked level");
        // The report then goes back without its built flag set here, which NamesWhatSpoilsALevel
        // asserts on.
        if (!level) return report;
        report.built = true;
        Brawnfield::InspectLevel(*level->GetComponent<Brawnfield::BrawnfieldLevelBehaviour>(), report);
        // From here on the report has to stand by itself, since the level it describes is gone for
        // the caller.
        Platform::Destroy(level);
        return report;
    }
};

// Lists the findings with their severity for failure messages, so a wrong count shows what was
// found instead.
std::string Findings(const LevelCheckReport& r) {
    std::string out;
    for (const auto& f : r.findings)
        out += std::string(f.error ? "  error: " : "  warning: ") + f.text + "\n";
    return out;
}

// The severity must match as well: an expected error that is reported as a warning does not count.
bool Has(const LevelCheckReport& r, bool error, const std::string& fragment) {
    return std::any_of(r.findings.begin(), r.findings.end(), [&](const Brawnfield::LevelFinding& f) {
        return f.error == error && f.text.find(fragment) != std::string::npos;
    });
}

TEST_F(LevelCheckTest, MeasuresALevelAndCountsItsPieces) {
    const LevelCheckReport r = Check(Join({Money(5, 10), Doors(40), Piece("Prefabs/Pickups/Mass_5", 60),
                                           Piece("Prefabs/Pickups/MassDrop", 65)}),
                                     Join({JumpPad(80, 3), Finish(150)}));
    EXPECT_EQ(r.Errors(), 0) << Findings(r);
    EXPECT_EQ(r.Warnings(), 0) << Findings(r);
    EXPECT_NEAR(r.pathLength, 200.0f, 0.5f);
    EXPECT_NEAR(r.endsAt, 150.0f, 0.5f);
    // 150 m to the finish line at 6 m/s; the 50 m of path behind it do not count.
    EXPECT_NEAR(r.RunSeconds(), 25.0f, 0.1f) << "at the run speed of 6 m/s";
    EXPECT_EQ(r.ending, "the finish line");
    // The vectors are compared whole, so the order of the kinds matters too. Money is counted by
    // item, not by row, and kinds that the level lacks, such as sliders, have no entry.
    const std::vector<std::pair<std::string, int>> expected = {{"money", 10},      {"door sets", 1},
                                                               {"jump pads", 1},   {"weights", 1},
                                                               {"drop points", 1}, {"finish lines", 1}};
    EXPECT_EQ(r.pieces, expected);
}

TEST_F(LevelCheckTest, NamesWhatSpoilsALevel) {
    // The two lists must name each finding a case produces, because their sizes are compared with
    // the report's counts.
    struct Case {
        const char* what;
        std::string pieces, nodes;
        std::vector<std::string> errors, warnings;
        std::string points = "[[0, 0, 0], [0, 0, 100], [0, 0, 200]]";
    };
    // Money items stand 1.3 m apart, which explains the ranges in the texts: four from 5 m end at
    // 5 + 3 x 1.3 = 8.9 m, and two from 84 m end at 85.3 m, shown as 85. Each item is worth one
    // level at a later door set, so 5 items cannot cover butt 3 and legs 3. Walls need a head
    // above their durability, so 10 would take 11, past the limit of 10. The pad at 80 m takes up
    // 80–90 m, which the wall's 81–86 m falls into.
    const Case cases[] = {
        {"two money items cannot grow a butt of 3",
         Join({Money(5, 2), Doors(40)}),
         Join({JumpPad(80, 3), Finish(150)}),
         {"the jump pad 'Jump Pad' at 80 m needs a butt of 3, but at most 2 butt levels can be grown before "
          "it"},
         {}},
        // Money only counts at a door set after it: these four reach none before the pad.
        {"money collected after the last door set",
         Join({Money(5, 2), Doors(40), Money(50, 4)}),
         Join({JumpPad(80, 3), Finish(150)}),
         {"at most 2 butt levels"},
         {"4 money items after the last door set (at 40 m) are never spent"}},
        {"no door set before the obstacle",
         Join({Money(5, 5), Doors(100)}),
         Join({JumpPad(80, 3), Finish(150)}),
         {"needs a butt of 3, but no door set before it offers butt"},
         {}},
        // Each is passable alone; the five items cannot grow both.
        {"two obstacles that share the money",
         Join({Money(5, 5), Doors(40)}),
         Join({JumpPad(80, 3), Slider(100, 3), Finish(150)}),
         {"the jump pad 'Jump Pad' at 80 m and the slider 'Slider' at 100 m need butt 3 and legs 3 between "
          "them "
          "(6 levels), but only 5 money items reach the door sets before them"},
         {}},
        {"a wall no head can break",
         Join({Money(5, 10), Doors(40)}),
         Join({Wall(80, 10), Finish(150)}),
         {"the wall 'Wall' at 80 m needs a head above 10, but no body part grows past 10"},
         {}},
        {"a weight no arms can push",
         Join({Money(5, 10), Doors(40), Piece("Prefabs/Pickups/Mass_100", 60),
               Piece("Prefabs/Pickups/MassDrop", 65)}),
         Finish(150),
         {"needs arms above 10, but no body part grows past 10"},
         {}},
        {"money out of reach",
         Join({Money(5, 4, 3.2f), Money(20, 3), Doors(40), Money(160, 2)}),
         Join({JumpPad(80, 3), Finish(150)}),
         {"4 money items at 5–8.9 m lie more than 2.8 m off the centre, out of the player's reach",
          "2 money items at 160–161 m lie beyond the finish line at 150 m"},
         {}},
        {"money in a jump's flight",
         Join({Money(5, 5), Doors(40), Money(84, 2)}),
         Join({JumpPad(80, 3), Finish(150)}),
         {"2 money items at 84–85 m lie in the flight over the jump pad 'Jump Pad' at 80 m"},
         {}},
        {"a wall on a jump pad's landing",
         Join({Money(5, 10), Doors(40)}),
         Join({JumpPad(80, 3), Wall(86, 1), Finish(150)}),
         {"the jump pad 'Jump Pad' at 80 m (80–90 m) overlaps the wall 'Wall' at 86 m (81–86 m)"},
         {}},
        {"no ending",
         Join({Money(5, 5), Doors(40)}),
         JumpPad(80, 3),
         {"no finish line and no sector end"},
         {}},
        {"a piece beyond the finish line",
         Join({Money(5, 5), Doors(40)}),
         Join({Finish(60), JumpPad(80, 3)}),
         {"the jump pad 'Jump Pad' at 80 m lies beyond the finish line at 60 m"},
         {}},
        {"a piece beyond the finale's first gate",
         Join({Money(5, 5), Doors(40), Piece("Prefabs/Sectors/Sector", 100)}),
         JumpPad(150, 3),
         {"the jump pad 'Jump Pad' at 150 m lies beyond the finale at 100 m"},
         {}},
        {"an obstacle off the centre",
         Join({Money(5, 5), Doors(40)}),
         Join({JumpPad(80, 3, 2.0f), Finish(150)}),
         {"the jump pad 'Jump Pad' at 80 m stands 2 m off the road's centre"},
         {}},
        // The road turns right at z 81: the pad stands on the straight, its landing on the turn.
        {"a jump pad across a bend",
         Join({Money(5, 5), Doors(40)}),
         Join({JumpPad(78, 3), Node("Prefabs/FinishLine", "Finish", 20, 170)}),
         {"the jump pad 'Jump Pad' at 78 m stands across a bend"},
         {},
         "[[0, 0, 0], [0, 0, 80], [0, 0, 81], [10, 0, 95], [20, 0, 109], [20, 0, 130], [20, 0, 150], [20, 0, "
         "200]]"},
        {"a trampoline away from the origin",
         Join({Money(5, 5), Doors(40)}),
         Join({Node("Prefabs/Obstacles/Trampoline", "Trampoline", 0, 60), Finish(150)}),
         {"the trampoline 'Trampoline' at 60 m stands 60 m from the world's origin"},
         {}},
    };
    for (const Case& c : cases) {
        const LevelCheckReport r = Check(c.pieces, c.nodes, c.points);
        // Ends the whole test at the first level that fails to load, as its empty report would say
        // nothing about the case.
        ASSERT_TRUE(r.built) << c.what;
        // The exact count also catches findings that a case did not expect.
        EXPECT_EQ(r.Errors(), static_cast<int>(c.errors.size())) << c.what << "\n" << Findings(r);
        EXPECT_EQ(r.Warnings(), static_cast<int>(c.warnings.size())) << c.what << "\n" << Findings(r);
        for (const std::string& e : c.errors)
            EXPECT_TRUE(Has(r, true, e)) << c.what << ": " << e << "\n" << Findings(r);
        for (const std::string& w : c.warnings)
            EXPECT_TRUE(Has(r, false, w)) << c.what << ": " << w << "\n" << Findings(r);
    }
}

// The pad uses up the first three items and the slider needs three more, which the second door set
// supplies: 6 levels from 6 items. The second row of money ends at 52.6 m, before the pad at 60 m,
// and the second set at 75 m lies beyond the 10 m that a pad takes up.
TEST_F(LevelCheckTest, ADoorSetBetweenTwoObstaclesFeedsTheSecond) {
    // Three items before each set: butt 3 at the first, legs 3 at the second.
    const LevelCheckReport r = Check(Join({Money(5, 3), Doors(40), Money(50, 3), Doors(75)}),
                                     Join({JumpPad(60, 3), Slider(100, 3), Finish(150)}));
    EXPECT_EQ(r.Errors(), 0) << Findings(r);
}

}  // namespace
