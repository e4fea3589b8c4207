/*
 * Runs the shipped league table inside the game over panel and checks the player's climb from end
 * to end: entering a league, promotion, timing, the five scrolling rows, the stored standing, and
 * the names and flags of the competitors. A test sets leagues and a standing, opens the panel,
 * runs frames until the table reports the end of the climb, and reads the rows back from their
 * widgets. Leagues with one fixed gain and a fixed seed make each result predictable. The standing
 * lives in the player data, which lets one test kill a process in mid-climb and go on from the
 * same file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Console.h"
#include "platform/render/Texture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "screens/gameover/GameOverPanel.h"
#include "screens/leaderboard/LeaderboardCompetitors.h"
#include "screens/leaderboard/LeaderboardDatabase.h"
#include "screens/leaderboard/LeaderboardTableElement.h"
#include "tests/screens/ScreensWorld.h"

using namespace Brawnfield;
using Platform::LogCapture;
using Platform::LogType;

namespace {

// Used as the unit of tolerance where a duration made of several steps is measured.
constexpr double kFrame = 1.0 / 60.0;
constexpr double kDrop = GameOverPanel::TopPanelDropTime;

struct League {
    int size;
    int gain;  // the least and the most places gained: a climb the test can foresee
};

/// What a row shows, read back from its widgets.
struct ShownRow {
    // The row's own number, kept beside the text `place` it displays, such as 10 and "#10".
    int position;
    std::string place;
    std::string name;
    bool isPlayer;
    bool visible;
    // Larger is higher on the screen; Rows() sorts by it.
    float y;
};

/// The game's UI from the shipped prefabs, over a real preference file, with the shipped
/// league table (its leagues replaced where a test needs a climb it can foresee).
class LeaderboardWorld : public ScreensTest::ScreensWorld {
public:
    explicit LeaderboardWorld(const std::filesystem::path& storeFile = {}) : ScreensWorld(storeFile) {
        BuildUi();
        table = &Get<LeaderboardTableElement>("GameOverPanel/LeaderboardTable");
        frame = &Get<LeaderboardCompetitorsFrame>("GameOverPanel/LeaderboardTable/Window/Rows");
        database = &Get<LeaderboardDatabase>("GameOverPanel/LeaderboardTable");
        // Fires when a climb has ended. The time is kept on the unscaled clock, like openedAt, so
        // the two can be subtracted.
        table->ProgressUpdateCompleted.Subscribe([this] {
            ++climbsCompleted;
            climbEndedAt = engine.UnscaledTime();
        });
    }

    void UseLeagues(std::initializer_list<League> leagues) {
        std::string json = R"({"_leagueData": [)";
        // Leagues are named A, B, C in order, and the name doubles as the test for the first
        // entry, which gets no comma. {{10, 3}, {20, 4}} becomes A with 10 players and a gain of 3
        // to 3, then B with 20 and 4 to 4.
        char name = 'A';
        for (const League& l : leagues) {
            if (name != 'A') json += ", ";
            json += R"({"LeagueName": ")" + std::string(1, name++) + R"(", "PlayerCount": )" +
                    std::to_string(l.size) + R"(, "MINProgressAmount": )" + std::to_string(l.gain) +
                    R"(, "MAXProgressAmount": )" + std::to_string(l.gain) + "}";
        }
        auto applied = Platform::Resources::ApplyFields(*table, json + "]}", "test leagues");
        ASSERT_TRUE(applied) << applied.ErrorMessage();
    }
    // The league counts from 0 and the place from 1. Call it before Open, which starts from the
    // stored standing.
    void Stand(int league, int place) {
        PlayerData::SetLeaderboardLeagueIndex(league);
        PlayerData::SetLeaderboardPosition(place);
    }
    void Open() {
        // Taken before the panel opens, so the measured time includes the drop.
        openedAt = engine.UnscaledTime();
        panels->ChangePanel(std::make_shared<GameOverPanelParams>(true, 150, nullptr));
    }
    /// Runs until the climb has ended (at most `seconds`); false when it did not.
    bool RunClimb(double seconds = 4.0) {
        // The counter runs on over all showings, so only an end that comes after this call counts.
        // A climb that was already over before it is not noticed.
        const int before = climbsCompleted;
        return engine.RunUntil([&] { return climbsCompleted > before; }, seconds);
    }

    /// The rows as the player sees them, top to bottom.
    std::vector<ShownRow> Rows() {
        std::vector<ShownRow> rows;
        for (const auto& ref : frame->CompetitorElements()) {
            LeaderboardCompetitorElement* row = ref.Get();
            const std::string path =
                "GameOverPanel/LeaderboardTable/Window/Rows/" + row->GetGameObject().Name();
            const auto* group = row->GetComponent<Platform::CanvasGroup>();
            rows.push_back({row->Position(), Get<Platform::Text>(path + "/Position").GetText(),
                            Get<Platform::Text>(path + "/Name").GetText(), row->IsPlayer(),
                            !group || group->Alpha() > 0.0f,
                            Platform::GetRectTransform(row->GetGameObject())->AnchoredPosition().y});
        }
        // Rows wrap around while they scroll, so their order in the frame's list need not be their
        // order on the screen. Sorting by height makes index 0 the top row.
        std::sort(rows.begin(), rows.end(), [](const ShownRow& a, const ShownRow& b) { return a.y > b.y; });
        return rows;
    }
    /// The competitor a row at `place` must show while the player stands at `playerPlace`.
    std::string NameAt(int league, int place, int playerPlace) {
        // Competitors sit on seats counted without the player. With the player at 10, place 8 is
        // seat 8 and place 11 is seat 10. Once the player has climbed to 7, seat 8 is found at
        // place 9: the same person, one lower.
        return database->GetName(false, {league, place < playerPlace ? place : place - 1});
    }
    /// The outer frame the player's row shows.
    std::string PlayerFrameSprite() {
        for (const auto& ref : frame->CompetitorElements())
            if (ref->IsPlayer())
                return Get<Platform::Image>("GameOverPanel/LeaderboardTable/Window/Rows/" +
                                            ref->GetGameObject().Name() + "/OuterFrame")
                    .GetSprite()
                    ->ResourcePath();
        return {};
    }

    LeaderboardTableElement* table = nullptr;
    LeaderboardCompetitorsFrame* frame = nullptr;
    LeaderboardDatabase* database = nullptr;
    int climbsCompleted = 0;
    double openedAt = 0.0, climbEndedAt = 0.0;
};

class LeaderboardTest : public ::testing::Test {
protected:
    // The world already exists when this runs, but the database reads its seed on first use, so
    // the fixed value is in place before the first name is drawn.
    void SetUp() override { Platform::Prefs::Get().SetLong(LeaderboardDatabase::SeedKey, 1234); }
    LeaderboardWorld world;
};

// --- Climbing -------------------------------------------------------------------------------------

TEST_F(LeaderboardTest, AFreshInstallEntersTheFirstLeagueAtItsLastPlaceAndClimbsInTheSameShowing) {
    world.UseLeagues({{10, 3}, {20, 4}});
    // In a fresh store the league index is -1, no league entered yet, and the place beside it
    // means nothing until the first opening.
    ASSERT_EQ(PlayerData::LeaderboardLeagueIndex(), -1);
    ASSERT_EQ(PlayerData::LeaderboardPosition(), 1);

    world.Open();
    // Checked before any frame has run: opening alone stores the league and its last place.
    EXPECT_EQ(PlayerData::LeaderboardLeagueIndex(), 0);
    EXPECT_EQ(PlayerData::LeaderboardPosition(), 10) << "the entry place is stored with the league";
    EXPECT_EQ(world.Get<Platform::Text>("GameOverPanel/LeaderboardTable/LeagueRibbon/LeagueText").GetText(),
              "A LEAGUE");
    EXPECT_EQ(world.Rows()[2].place, "#10");

    // Three places up from 10 gives 7, and the player keeps the middle row, index 2, throughout.
    ASSERT_TRUE(world.RunClimb());
    EXPECT_EQ(PlayerData::LeaderboardPosition(), 7);
    EXPECT_EQ(world.Rows()[2].place, "#7");
    EXPECT_TRUE(world.Rows()[2].isPlayer);
}

TEST_F(LeaderboardTest, AClimbStopsAtFirstPlaceAndTheNextShowingPromotes) {
    world.UseLeagues({{10, 7}, {30, 4}, {60, 5}});
    world.Stand(0, 5);
    world.Open();
    // From fifth place only 5 - 1 = 4 places are left, so the drawn gain of 7 is cut to 4.
    EXPECT_EQ(world.table->ProgressAmount(), 4) << "7 places drawn, 4 to first place";
    ASSERT_TRUE(world.RunClimb());
    EXPECT_EQ(PlayerData::LeaderboardPosition(), 1);
    std::vector<ShownRow> rows = world.Rows();
    EXPECT_EQ(rows[1].place, "#1");
    EXPECT_TRUE(rows[1].isPlayer) << "a player ending first sits in the second row";
    EXPECT_FALSE(rows[0].visible) << "nobody is above first place";
    EXPECT_EQ(world.PlayerFrameSprite(), "Sprites/Leaderboard/RowFrameFirst");
    world.panels->Close();

    // Promotion happens on opening, not at the end of the last climb: until here the stored league
    // is still 0, with the player in first place.
    world.Open();
    EXPECT_EQ(world.table->CurrentLeagueIndex(), 1);
    EXPECT_EQ(PlayerData::LeaderboardLeagueIndex(), 1);
    EXPECT_EQ(world.Rows()[2].place, "#30") << "the next league starts at its last place";
    EXPECT_EQ(world.PlayerFrameSprite(), "Sprites/Leaderboard/RowFrameOther");
    const auto state = [&](const char* badge) {
        return world
            .Get<LeaderboardLeagueIndicatorElement>("GameOverPanel/LeaderboardTable/Badges/" +
                                                    std::string(badge))
            .State();
    };
    // The shipped badges are Bronze, Silver, Gold...: one per league, in league order.
    EXPECT_EQ(state("Bronze"), LeagueIndicatorState::Passed);
    EXPECT_EQ(state("Silver"), LeagueIndicatorState::Current);
    EXPECT_EQ(state("Gold"), LeagueIndicatorState::Locked);
    // The promoting showing climbs as well: 30 - 4 = 26.
    ASSERT_TRUE(world.RunClimb());
    EXPECT_EQ(PlayerData::LeaderboardPosition(), 26);
}

TEST_F(LeaderboardTest, FirstPlaceInTheLastLeagueEndsTheClimbForGood) {
    world.UseLeagues({{10, 3}, {20, 4}});
    world.Stand(1, 1);
    Platform::Button* claim = nullptr;
    // Repeated so that a standing which slipped on each showing, or a promotion past the last
    // league, would be found.
    for (int showing = 0; showing < 3; ++showing) {
        world.Open();
        EXPECT_TRUE(world.table->IsClimbComplete());
        EXPECT_EQ(world.table->ProgressAmount(), 0);
        // Nothing to animate: the widgets grow right after the drop.
        claim = world.Get<GameOverPanel>("GameOverPanel").ClaimButton();
        // 0.25 s after the drop covers the 0.2 s growth. The button could not be ready by then if
        // the panel waited for a climb.
        world.engine.RunFor(kDrop + 0.25);
        EXPECT_TRUE(claim->IsInteractable());
        EXPECT_EQ(world.climbsCompleted, 0);
        EXPECT_EQ(PlayerData::LeaderboardLeagueIndex(), 1);
        EXPECT_EQ(PlayerData::LeaderboardPosition(), 1);
        EXPECT_EQ(world.Rows()[1].place, "#1");
        world.panels->Close();
    }
}

TEST_F(LeaderboardTest, ReorderingTakesHalfASecondForOnePlaceRisingToTwoSecondsForTwenty) {
    struct Case {
        int gain;
        float seconds;
    };
    // One place takes 0.5 s and each further one adds 1.5 / 19 s, up to 2 s at 20 places. Ten
    // places give 0.5 + 9 * 0.0789 = 1.21 s, and 35 stay at 2 s.
    for (const Case c :
         {Case{1, 0.5f}, Case{10, 0.5f + 9.0f * 1.5f / 19.0f}, Case{20, 2.0f}, Case{35, 2.0f}}) {
        SCOPED_TRACE(c.gain);
        EXPECT_FLOAT_EQ(LeaderboardTableElement::ReorderingTimeFor(c.gain), c.seconds);
        world.UseLeagues({{200, c.gain}});
        // Place 100 of 200 leaves room for the largest gain of 35, so first place does not cut any
        // case short.
        world.Stand(0, 100);
        world.Open();
        EXPECT_FLOAT_EQ(world.table->ReorderingTime(), c.seconds);
        ASSERT_TRUE(world.RunClimb());
        // Drop, lift (0.5 s), reordering, lower (0.5 s); each step may end a frame late.
        EXPECT_NEAR(world.climbEndedAt - world.openedAt, kDrop + 0.5 + c.seconds + 0.5, 4 * kFrame);
        world.panels->Close();
    }
    EXPECT_NEAR(LeaderboardTableElement::ReorderingTimeFor(10), 1.21f, 0.005f);
}

// --- The window of rows -------------------------------------------------------------------------

TEST_F(LeaderboardTest, RowsAroundPlaceTenScrollUntilThePlayerShowsSevenInTheSameRow) {
    world.UseLeagues({{50, 3}});
    world.Stand(0, 10);
    world.Open();
    std::vector<ShownRow> before = world.Rows();
    ASSERT_EQ(before.size(), 5u);
    const char* places[] = {"#8", "#9", "#10", "#11", "#12"};
    for (size_t r = 0; r < 5; ++r) {
        EXPECT_EQ(before[r].place, places[r]) << r;
        EXPECT_EQ(before[r].isPlayer, r == 2) << r;
        EXPECT_EQ(before[r].name, r == 2 ? "YOU" : world.NameAt(0, before[r].position, 10)) << r;
    }
    // The rows scroll by one unit for each place gained.
    EXPECT_EQ(world.frame->MovementAmount(), 3 * LeaderboardCompetitorsFrame::OneUnitMovementAmount);

    // Halfway through, the player's place is counting down.
    world.engine.RunFor(kDrop + 0.5 + 0.3);
    const std::string counting = world.Rows()[2].place;
    EXPECT_TRUE(counting == "#9" || counting == "#8") << counting;

    ASSERT_TRUE(world.RunClimb());
    std::vector<ShownRow> after = world.Rows();
    const char* newPlaces[] = {"#5", "#6", "#7", "#8", "#9"};
    for (size_t r = 0; r < 5; ++r) EXPECT_EQ(after[r].place, newPlaces[r]) << r;
    EXPECT_TRUE(after[2].isPlayer);
    // The competitor who stood at #8 was overtaken: the same person, one place lower.
    EXPECT_EQ(after[4].name, before[0].name);
    EXPECT_EQ(after[3].name, world.NameAt(0, 8, 7)) << "a fresh competitor came in at #8";
}

// Every climb must end with the rows back on their slots, reading consecutive places around
// the player, each showing the competitor of its place; the cases cross the window once,
// exactly, and several times, and end at first and second place.
TEST_F(LeaderboardTest, AnyClimbEndsWithConsecutivePlacesAroundThePlayer) {
    struct Case {
        int from, gain;
    };
    // Five slots, 55.5 units apart with the middle one at zero, listed top to bottom like the
    // sorted rows.
    const float slots[] = {111.0f, 55.5f, 0.0f, -55.5f, -111.0f};
    for (const Case c :
         {Case{10, 3}, Case{100, 1}, Case{100, 4}, Case{100, 5}, Case{100, 6}, Case{100, 9}, Case{100, 10},
          Case{100, 13}, Case{100, 20}, Case{5, 4}, Case{3, 1}, Case{3, 2}, Case{40, 39}, Case{40, 38}}) {
        SCOPED_TRACE(std::to_string(c.from) + " - " + std::to_string(c.gain));
        world.UseLeagues({{120, c.gain}, {120, 1}});
        // Puts the player back into the first league for each case, so the second league is not
        // entered even after a climb that ends at first place.
        world.Stand(0, c.from);
        world.Open();
        ASSERT_TRUE(world.RunClimb());
        const int to = c.from - c.gain;
        // The player normally sits in the middle row, index 2. Ending at place 1 or 2 the clamp
        // gives 2, hence index 1, because there are not two competitors above to fill the rows.
        const int playerRow = std::clamp(to, 2, 3) - 1;
        std::vector<ShownRow> rows = world.Rows();
        for (int r = 0; r < 5; ++r) {
            const ShownRow& row = rows[static_cast<size_t>(r)];
            // Counts outward from the player's row. Ending first, row 0 would be place 0, which
            // does not exist and must be hidden.
            const int place = to + r - playerRow;
            // Compared exactly: a row resting even slightly off its slot would carry the error
            // into the next climb.
            EXPECT_EQ(row.y, slots[r]) << r;
            EXPECT_EQ(row.isPlayer, r == playerRow) << r;
            EXPECT_EQ(row.visible, place >= 1) << r;
            if (place < 1) continue;
            EXPECT_EQ(row.place, "#" + std::to_string(place)) << r;
            EXPECT_EQ(row.name, r == playerRow ? "YOU" : world.NameAt(0, place, to)) << r;
        }
        world.panels->Close();
    }
}

TEST_F(LeaderboardTest, RowsBelowTheLeaguesLastPlaceShowNothingUntilTheyWrapIn) {
    world.UseLeagues({{12, 3}});
    world.Stand(0, 12);
    world.Open();
    std::vector<ShownRow> rows = world.Rows();
    EXPECT_TRUE(rows[1].visible);
    EXPECT_FALSE(rows[3].visible) << "#13 is not in a league of 12";
    EXPECT_FALSE(rows[4].visible);
    // The climb ends at 9, so the rows show 7 to 11, all inside the league of 12.
    ASSERT_TRUE(world.RunClimb());
    for (const ShownRow& row : world.Rows()) EXPECT_TRUE(row.visible) << row.place;
}

// --- Persistence ----------------------------------------------------------------------------------

// The process is killed (SIGKILL) while the rows scroll; the game started again over the same
// preference file stands at the new place and shows the same competitors.
TEST(LeaderboardKill, AKillDuringTheClimbKeepsTheNewPlaceAndTheCompetitors) {
    TestSupport::TempDir dir{"leaderboard-kill"};
    const std::filesystem::path store = dir / "prefs.sqlite", shown = dir / "shown.txt";
    // Forks before either process has built a world. The child alone opens the store, and the
    // parent opens it after the child has died, so the two do not hold it at the same time.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LeaderboardWorld world(store);
        world.UseLeagues({{50, 3}});
        world.Stand(0, 10);
        world.Open();
        {
            // The inner scope closes the stream, which writes it to disk. SIGKILL runs no
            // destructors, so text still in the buffer would be lost.
            std::ofstream out(shown);
            for (const ShownRow& row : world.Rows()) out << row.place << ' ' << row.name << '\n';
        }
        world.engine.RunUntil([&] { return world.frame->CompetitorElements()[0]->IsMoving(); }, 2.0);
        // The signal cannot be caught, so nothing gets a last chance to save: what the relaunch
        // finds was stored before this moment.
        if (world.frame->CompetitorElements()[0]->IsMoving()) kill(getpid(), SIGKILL);
        // Leaves without the test runner's exit handlers running in the child. The normal exit
        // status makes the parent's check for SIGKILL fail, with the status in its message.
        _exit(3);  // never reached the scrolling
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "exit status " << status;

    std::vector<std::pair<std::string, std::string>> before;
    {
        // Place and name are split at white space, so this reading relies on one-word names.
        std::ifstream in(shown);
        for (std::string place, name; in >> place >> name;) before.emplace_back(place, name);
    }
    ASSERT_EQ(before.size(), 5u);
    ASSERT_EQ(before[0].first, "#8");

    // Neither standing nor seed is set here; both must come from the file. Place 7 is expected
    // although the climb was cut off, so the new place is stored before the rows have finished
    // scrolling.
    LeaderboardWorld relaunched(store);
    EXPECT_EQ(PlayerData::LeaderboardLeagueIndex(), 0);
    EXPECT_EQ(PlayerData::LeaderboardPosition(), 7);
    // The leagues are fields of the table and not part of the store, so the new world needs them
    // again.
    relaunched.UseLeagues({{50, 3}});
    relaunched.Open();
    std::vector<ShownRow> rows = relaunched.Rows();
    EXPECT_EQ(rows[2].place, "#7");
    EXPECT_EQ(rows[4].place, "#9");
    EXPECT_EQ(rows[4].name, before[0].second) << "the competitor overtaken before the kill now stands at #9";
}

TEST_F(LeaderboardTest, AStoredStandingThatFitsNoLeagueIsRepairedWithAWarning) {
    world.UseLeagues({{10, 2}, {20, 3}});
    struct Case {
        int league, place;
        int expectedLeague, expectedPlace;
    };
    // League 9 does not exist, so the last one, index 1, is taken, and 500 becomes its last place,
    // 20. In the second case league 0 is valid and only the place is brought down, from 999 to 10.
    for (const Case c : {Case{9, 500, 1, 20}, Case{0, 999, 0, 10}}) {
        SCOPED_TRACE(std::to_string(c.league) + " / " + std::to_string(c.place));
        world.Stand(c.league, c.place);
        LogCapture log;
        world.Open();
        EXPECT_EQ(log.Count(LogType::Warning, "LeaderboardTableElement: the stored standing"), 1u);
        EXPECT_EQ(world.table->CurrentLeagueIndex(), c.expectedLeague);
        EXPECT_EQ(world.table->PlayerCurrentPosition(), c.expectedPlace);
        // The repaired league is written back as well, not just used for this showing.
        EXPECT_EQ(PlayerData::LeaderboardLeagueIndex(), c.expectedLeague);
        ASSERT_TRUE(world.RunClimb());
        world.panels->Close();
    }
}

// --- Competitors -------------------------------------------------------------------------------------

std::vector<std::string> NamesOnSeats(LeaderboardDatabase& db, int league) {
    std::vector<std::string> names;
    for (int seat = 1; seat <= 20; ++seat) names.push_back(db.GetName(false, {league, seat}));
    return names;
}

/// A database like the shipped one, on its own object; it reads the seed on first use.
LeaderboardDatabase* NewDatabase() {
    auto made = Platform::Resources::InstantiateFromText(
        R"({"name": "Database", "components": [{"type": "LeaderboardDatabase", "_names": [
          "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10",
          "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "B10"]}]})",
        "test database");
    // Each call gives a separate database that has not read the seed yet, which is how the tests
    // below imitate a restart or another installation.
    return made ? (*made)->GetComponent<LeaderboardDatabase>() : nullptr;
}

TEST_F(LeaderboardTest, NamesAndFlagsFollowTheInstallationSeedAndDoNotRepeatNearby) {
    LeaderboardDatabase& db = *NewDatabase();
    const std::vector<std::string> names = NamesOnSeats(db, 0);
    std::vector<std::string> flags;
    for (int seat = 1; seat <= 20; ++seat) flags.push_back(db.GetFlag(false, {0, seat})->ResourcePath());
    // With exactly as many names as seats, 20 different ones mean that each name was used once.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 20u) << "twenty names, twenty seats";
    EXPECT_EQ(std::set<std::string>(flags.begin(), flags.end()).size(), 20u);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), "Sprites/Flags/row"), 0)
        << "the player's flag is the player's";
    EXPECT_EQ(db.GetName(true, {0, 3}), "YOU");
    EXPECT_EQ(db.GetFlag(true, {0, 3})->ResourcePath(), "Sprites/Flags/row");
    // Seats count from 1 and the vector from 0, so seat 7 is names[6].
    EXPECT_EQ(db.GetName(false, {0, 7}), names[6]) << "a seat keeps its competitor";

    // Another league, or another installation (another seed), puts other people on the same seats.
    EXPECT_NE(NamesOnSeats(db, 1), names);
    // A database keeps the seed it has read, so changing the preference shows only in a new one.
    // Going back to 1234 must bring back the first names in the same order.
    Platform::Prefs::Get().SetLong(LeaderboardDatabase::SeedKey, 99);
    EXPECT_NE(NamesOnSeats(*NewDatabase(), 0), names);
    Platform::Prefs::Get().SetLong(LeaderboardDatabase::SeedKey, 1234);
    EXPECT_EQ(NamesOnSeats(*NewDatabase(), 0), names) << "the same installation, the same people";
}

TEST_F(LeaderboardTest, AFreshInstallationMakesItsSeedOnceAndKeepsIt) {
    Platform::Prefs::Get().DeleteKey(LeaderboardDatabase::SeedKey);
    const uint64_t seed = NewDatabase()->InstallationSeed();
    ASSERT_EQ(Platform::Prefs::Get().TypeOf(LeaderboardDatabase::SeedKey), Platform::PrefType::Long);
    // The preference is a signed long and the seed unsigned; the cast gives back the same 64 bits,
    // so a seed with its top bit set compares equal too.
    EXPECT_EQ(static_cast<uint64_t>(Platform::Prefs::Get().GetLong(LeaderboardDatabase::SeedKey)), seed);
    // The second database finds the key and reads it instead of making a seed of its own.
    EXPECT_EQ(NewDatabase()->InstallationSeed(), seed);
}

TEST_F(LeaderboardTest, FlagLookupIgnoresCaseAndFallsBackToTheDefault) {
    auto flags = CountryFlagsContainer::Load("Data/CountryFlags");
    ZephyrLog::ZepLog::SetIsDebugModeOn(true);
    struct Case {
        const char* code;
        const char* sprite;
        size_t errors;
    };
    // An unknown code falls back to the default silently, while an empty one gives the same flag
    // but logs an error.
    for (const Case c : {Case{"de", "Sprites/Flags/de", 0}, Case{"DE", "Sprites/Flags/de", 0},
                         Case{"zz", "Sprites/Flags/default", 0}, Case{"", "Sprites/Flags/default", 1}}) {
        SCOPED_TRACE(c.code);
        LogCapture log;
        const std::shared_ptr<Platform::Sprite> flag = flags->GetFlag(c.code);
        ASSERT_TRUE(flag);
        EXPECT_EQ(flag->ResourcePath(), c.sprite);
        EXPECT_EQ(log.Count(LogType::Error, "Country Code is NULL or EMPTY!!!"), c.errors);
    }
    LogCapture log;
    // A table that cannot be loaded still yields a container, an empty one, so the lookup below
    // can be made without a null check.
    auto missing = CountryFlagsContainer::Load("Data/NoSuchFlagTable");
    EXPECT_EQ(log.Count(LogType::Error, "NoSuchFlagTable"), 1u);
    EXPECT_EQ(missing->Flags.Count(), 0u);
    EXPECT_EQ(missing->GetFlag("de"), nullptr) << "no table, no default: the row shows no flag";
}

TEST_F(LeaderboardTest, TheShippedLeaguesClimbFromSmallToLargeWithOneBadgeEach) {
    // Reads the leagues as shipped, so this test must not call UseLeagues.
    const std::vector<LeagueData>& leagues = world.table->LeagueData();
    ASSERT_GE(leagues.size(), 4u);
    for (size_t i = 0; i < leagues.size(); ++i) {
        const LeagueData& l = leagues[i];
        SCOPED_TRACE(l.LeagueName);
        EXPECT_FALSE(l.LeagueName.empty());
        EXPECT_GE(l.MINProgressAmount, 1);
        EXPECT_LE(l.MINProgressAmount, l.MAXProgressAmount);
        // A gain smaller than the league means that no draw can go past first place, even from the
        // last: with 10 players at most 9 places can be gained.
        EXPECT_LT(l.MAXProgressAmount, l.PlayerCount);
        if (i > 0) {
            EXPECT_GT(l.PlayerCount, leagues[i - 1].PlayerCount);
        }
    }
    LogCapture log;
    world.Open();
    EXPECT_EQ(log.Count(LogType::Warning), 0u) << "one badge per league, every reference set";
    EXPECT_EQ(log.Count(LogType::Error), 0u);
}

}  // namespace
