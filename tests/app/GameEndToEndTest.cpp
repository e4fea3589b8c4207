// The whole game, booted as the launcher boots it: the real scene, headless on the virtual
// clock, played by the bot through simulated touches.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/GameSession.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/flow/InGameController.h"
#include "gameplay/sector/SectorEndBehaviour.h"
#include "navigation/Panels.h"
#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/ui/Text.h"
#include "tests/app/BotRun.h"
#include "tests/support/GmTestWorld.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWebServer.h"
#include "tests/support/WebTestLoop.h"

using namespace Brawnfield;
using namespace Brawnfield::App;

namespace {

// The 7 comes back as "seed 7" in the report line checked by the finale test. Calling this again
// with the same folder sets up a relaunch over the same prefs.sqlite.
Options HeadlessOptions(const TestSupport::TempDir& dir) {
    return TestSupport::HeadlessBotRun(dir.Path(), 7);
}

// Plays level 1 to its end, watching the panels; returns the content types opened.
std::vector<std::string> PlayFirstLevel(GameSession& session) {
    // Holds only panels opened after the subscription below. The loading panel is already up by
    // then, so it is checked separately and the first entry a caller sees is the panel that
    // follows it.
    std::vector<std::string> panels;
    auto* manager = ZephyrNavigation::Nav::Panel();
    EXPECT_TRUE(manager && manager->CompareActiveContentType("LoadingPanel"))
        << "the game boots on the loading panel";
    // EXPECT_TRUE records a failure but carries on, so a null manager has to be stopped here.
    // ASSERT_TRUE would not compile in a function that returns a value.
    if (!manager) return panels;
    manager->Opening.Subscribe([&panels](const std::string& type) { panels.push_back(type); });
    // Frames run until the first report exists, so the list covers the whole level including its
    // end.
    const bool done = session.Engine().RunUntil([&] { return !session.Reports().empty(); }, 240.0);
    EXPECT_TRUE(done) << "level 1 did not end";
    return panels;
}

// Needs a save that started at level 1 with no coins, because the level and balance are compared
// with fixed results. It quits the engine at the end, so anything else a test wants from the
// running session must come first. A failed ASSERT leaves only this helper; the calling test goes
// on.
void ExpectLevelOneWonAndSaved(GameSession& session, const std::vector<std::string>& panels) {
    ASSERT_EQ(session.Reports().size(), 1u);
    const LevelReport& report = session.Reports().front();
    EXPECT_EQ(report.level, 1);
    EXPECT_EQ(report.name, "Level_1");
    EXPECT_TRUE(report.success);
    EXPECT_GE(report.coinsEarned, 100) << "the reward lies in 100..199";
    EXPECT_LE(report.coinsEarned, 199);
    EXPECT_EQ(std::count(panels.begin(), panels.end(), "GameOverPanel"), 1);
    EXPECT_EQ(PlayerData::PlayerLevel(), 2);
    // The balance started at 0, so it must equal the reward: 150 coins earned and credited twice
    // would read 300.
    EXPECT_EQ(PlayerData::CurrencyAmount(), report.coinsEarned) << "credited once";
    // The next level loads behind the fade.
    ASSERT_TRUE(session.Engine().RunUntil(
        [] {
            // The controller gives the name as the level list has it, "2", while a report carries
            // the "Level_" prefix. The instance is tested first because this runs again and again
            // while levels change.
            return InGameController::Instance() && InGameController::Instance()->CurrentLevelName() == "2";
        },
        10.0));
    // Quitting saves the stats.
    session.Engine().Quit();
    // One more frame runs after the quit, before the session is destroyed and a caller opens
    // prefs.sqlite.
    session.Engine().Tick();
}

// One folder goes through three stages: a session plays and quits, the store is opened directly,
// and a second session boots on what was saved. The scopes matter, since each stage must begin
// after the one before has closed.
TEST(GameEndToEnd, WithoutNetworkLevelOneIsPlayedClaimedAndARelaunchStartsAtLevelTwo) {
    TestSupport::TempDir dir("game-e2e-offline");
    // Kept outside the scopes so the reward outlives the session and can be compared with the file
    // and with the relaunch.
    int coins = 0;
    {
        // Created before the session so that messages from its construction and boot are captured
        // too. Being destroyed after it, the capture also spans the session's shutdown.
        Platform::LogCapture log;
        Options options = HeadlessOptions(dir);
        options.offline = true;
        GameSession session(options);
        // The callback is cleared before booting; the test reads Reports() instead, which is
        // filled without it.
        session.OnLevelReport = nullptr;
        ASSERT_TRUE(session.Boot());
        const auto panels = PlayFirstLevel(session);
        // Calling front() on an empty vector is undefined, so the test has to stop here if no
        // panel opened.
        ASSERT_FALSE(panels.empty());
        EXPECT_EQ(panels.front(), "InGamePanel");
        ExpectLevelOneWonAndSaved(session, panels);
        coins = session.Reports().front().coinsEarned;
        // A normal run tells the player nothing they would have to act on.
        for (const auto& entry : log.Entries())
            EXPECT_TRUE(entry.type != Platform::LogType::Warning && entry.type != Platform::LogType::Error &&
                        entry.type != Platform::LogType::Exception)
                << entry.text;
    }
    {
        // The first session is destroyed by now, so these values come from the file and not from
        // the game's memory.
        auto store = Platform::PreferenceStore::Open(dir / "prefs.sqlite");
        EXPECT_EQ(store->GetInt("PlayerLevel"), 2);
        EXPECT_EQ(store->GetInt("CurrencyAmount"), coins);
        EXPECT_TRUE(store->GetBool("FirstLevelCompleted"));
    }
    // A relaunch over the same saved game starts at level 2.
    Options options = HeadlessOptions(dir);
    options.offline = true;
    GameSession relaunched(options);
    relaunched.OnLevelReport = nullptr;
    ASSERT_TRUE(relaunched.Boot());
    // Waits for any level, not for "2", so that a wrong one fails in the comparison below with its
    // name shown instead of as a timeout.
    ASSERT_TRUE(relaunched.Engine().RunUntil(
        [] {
            return InGameController::Instance() && !InGameController::Instance()->CurrentLevelName().empty();
        },
        60.0));
    EXPECT_EQ(InGameController::Instance()->CurrentLevelName(), "2");
    // Loading the saved game must neither lose the reward nor credit it again.
    EXPECT_EQ(PlayerData::CurrencyAmount(), coins);
}

// Records each gate event of one finale and checks the record against the report: gates count up
// from 1, all but the last open, and the ending names the last. Reaching gates 1, 2 and 3 with
// only the third shut gives the ending "X3".
TEST(GameEndToEnd, TheBotPlaysAFinaleThroughEveryGateItsBodyOpensAndWins) {
    TestSupport::TempDir dir("game-e2e-finale");
    Options options = HeadlessOptions(dir);
    options.offline = true;
    options.level = "4";
    GameSession session(options);
    session.OnLevelReport = nullptr;
    ASSERT_TRUE(session.Boot());
    struct Gate {
        int number;
        bool opened;
    };
    std::vector<Gate> gates;
    // Subscribed before any level is played, so the first gate cannot be missed.
    SectorEndBehaviour::GateReached().Subscribe([&gates](int number, bool opened) {
        gates.push_back({number, opened});
    });
    // Must succeed before front() is used below, since that needs one finished report.
    ASSERT_TRUE(session.PlayLevels(1, 600.0)) << "the finale ended";

    const LevelReport& report = session.Reports().front();
    EXPECT_EQ(report.name, "Level_4");
    EXPECT_TRUE(report.success);
    // With a single gate the loop below would expect it shut and never check one that opened. This
    // also guards the later call to back().
    ASSERT_GE(gates.size(), 2u) << "this run's bot grows enough to pass the first gate";
    for (size_t i = 0; i < gates.size(); ++i) {
        EXPECT_EQ(gates[i].number, static_cast<int>(i) + 1);
        // For three gates, i + 1 is 1, 2 and 3 against a size of 3, so the expected values are
        // open, open, shut.
        EXPECT_EQ(gates[i].opened, i + 1 < gates.size()) << "gates open until the body gives out";
    }
    const std::string last = "X" + std::to_string(gates.back().number);
    EXPECT_EQ(report.ending, last);
    // Searching up to the seed pins the whole ending: "X1" followed by a comma cannot match a line
    // that says "X12".
    EXPECT_NE(LevelLine(report).find(", ended at " + last + ", seed 7"), std::string::npos)
        << LevelLine(report);
}

// The first level of the list that a body part decides: its first obstacle is a jump pad after a
// door set that offers the butt.
constexpr const char* kJumpPadLevel = "5";

// The same level is played twice over one save, first with no skill and then with the default. The
// loss must leave the saved level at 1, and the win must then move it on.
TEST(GameEndToEnd, ABotThatPicksTheWrongDoorsLosesAJumpPadLevelAndTheRelaunchReplaysIt) {
    TestSupport::TempDir dir("game-e2e-lost");
    {
        Options options = HeadlessOptions(dir);
        options.offline = true;
        options.level = kJumpPadLevel;
        options.botSkill = 0.0f;
        GameSession session(options);
        session.OnLevelReport = nullptr;
        ASSERT_TRUE(session.Boot());
        std::string message;  // what the game-over panel says
        // The result is not checked here: if the panel or its text never shows, the message stays
        // empty and the comparison with "TRY\nAGAIN" fails.
        session.Engine().RunUntil(
            [&] {
                auto* panels = ZephyrNavigation::Nav::Panel();
                // The text is read in the same frame that finds the panel open, because it belongs
                // to a panel that is replaced once the level loads again.
                if (!panels || !panels->CompareActiveContentType("GameOverPanel")) return false;
                Platform::GameObject* text = session.Engine().Find("LevelCompleteMessage");
                if (text) message = text->GetComponent<Platform::Text>()->GetText();
                // The panel can be active before its text object is found; returning false then
                // gives it further frames.
                return text != nullptr;
            },
            240.0);
        // The panel being open does not mean the level has been reported, so the report gets its
        // own wait before front() is called.
        ASSERT_TRUE(session.Engine().RunUntil([&] { return !session.Reports().empty(); }, 240.0));
        const LevelReport& report = session.Reports().front();
        EXPECT_EQ(report.name, "Level_" + std::string(kJumpPadLevel));
        EXPECT_FALSE(report.success) << "short of the jump pad's butt, it falls into the water";
        EXPECT_EQ(report.butt, 0);
        EXPECT_EQ(message, "TRY\nAGAIN");
        EXPECT_GE(report.coinsEarned, 100) << "a lost level pays its reward too";
        EXPECT_EQ(PlayerData::PlayerLevel(), 1) << "a lost level does not advance";
        // The same level loads again behind the fade.
        ASSERT_TRUE(session.Engine().RunUntil(
            [] {
                // The lost level and the reloaded one have the same name, so the name alone would
                // prove nothing. The change back to the in-game panel shows that play has
                // restarted.
                return InGameController::Instance() &&
                       InGameController::Instance()->CurrentLevelName() == kJumpPadLevel &&
                       ZephyrNavigation::Nav::Panel()->CompareActiveContentType("InGamePanel");
            },
            10.0));
        session.Engine().Quit();
        session.Engine().Tick();
    }
    EXPECT_EQ(Platform::PreferenceStore::Open(dir / "prefs.sqlite")->GetInt("PlayerLevel"), 1);
    // A relaunch over the same saved game plays the level again; played well, it is won.
    Options options = HeadlessOptions(dir);
    options.offline = true;
    // The save says level 1, so the jump pad level has to be asked for again.
    options.level = kJumpPadLevel;
    GameSession relaunched(options);
    relaunched.OnLevelReport = nullptr;
    ASSERT_TRUE(relaunched.Boot());
    ASSERT_TRUE(relaunched.Engine().RunUntil([&] { return !relaunched.Reports().empty(); }, 240.0));
    EXPECT_EQ(relaunched.Reports().front().name, "Level_" + std::string(kJumpPadLevel));
    EXPECT_TRUE(relaunched.Reports().front().success);
    // The saved progress counts up from 1 to 2; it does not jump to the number of the level that
    // was played.
    EXPECT_EQ(PlayerData::PlayerLevel(), 2);
}

// A normal session makes the save, then two launches play on with the folder read-only. Both must
// start from the same level and balance, which shows that the first of them left nothing behind.
TEST(GameEndToEnd, AReadOnlyDataFolderPlaysOnFromTheSavedGameAndSaysOnceThatProgressIsNotKept) {
    TestSupport::TempDir dir("game-e2e-readonly");
    int coins = 0;
    {
        Options options = HeadlessOptions(dir);
        options.offline = true;
        GameSession session(options);
        session.OnLevelReport = nullptr;
        ASSERT_TRUE(session.Boot());
        ExpectLevelOneWonAndSaved(session, PlayFirstLevel(session));
        coins = session.Reports().front().coinsEarned;
    }
    // Taken after the session has closed, so it includes the last writes. An empty read is ruled
    // out because two failed reads would compare as equal at the end.
    const std::string saved = TestSupport::ReadFileBytes(dir / "prefs.sqlite");
    ASSERT_FALSE(saved.empty());
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        // Declared before the session and so destroyed after it: the folder is still read-only
        // while the session shuts down.
        TestSupport::ReadOnlyFolder readOnly(dir.Path());
        // A new capture for each launch keeps the counts below per launch, not summed over both.
        Platform::LogCapture log;
        Options options = HeadlessOptions(dir);
        options.offline = true;
        GameSession session(options);
        session.OnLevelReport = nullptr;
        ASSERT_TRUE(session.Boot());
        // The saved game, not a fresh one.
        ASSERT_TRUE(session.Engine().RunUntil([&] { return !session.Reports().empty(); }, 240.0));
        // Level 2 in both passes: the first pass reaches level 3 in memory, and the second must
        // not see that.
        EXPECT_EQ(session.Reports().front().level, 2);
        EXPECT_EQ(session.Reports().front().name, "Level_2");
        EXPECT_EQ(PlayerData::CurrencyAmount(), coins + session.Reports().front().coinsEarned);
        EXPECT_EQ(PlayerData::PlayerLevel(), 3) << "played on in memory";
        session.Engine().Quit();
        session.Engine().Tick();
        // Counted after the quit, so a second warning from saving at that point would show. The
        // narrow text finds the expected warning, and the wider one below shows that no other
        // warning names the store.
        EXPECT_EQ(log.Count(Platform::LogType::Warning, "progress made from now on will not be kept"), 1u);
        EXPECT_EQ(log.Count(Platform::LogType::Warning, "Preference store"), 1u)
            << "and nothing else about it";
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(dir / "prefs.sqlite"), saved) << "the file is never written";
    // SQLite in write-ahead mode puts changes in this side file first, so an unchanged main file
    // alone would not prove that nothing was written.
    EXPECT_FALSE(std::filesystem::exists(dir / "prefs.sqlite-wal"));
}

// Runs against a local server with scripted replies, and so leaves the offline option unset. The
// replies are registered before booting so that the first request already finds its answer.
TEST(GameEndToEnd, AgainstAGmServerTheHandshakeIsDoneAndLevelOneIsPlayed) {
    TestSupport::TempDir dir("game-e2e-server");
    TestSupport::TestWebServer server;
    server.Reply("/initialize",
                 {.status = 200, .body = TestSupport::HandshakeReply({}, R"({"trackProgress":true})")});
    for (const char* path : {"/updatePlayerProgress", "/updateSessionData", "/updateSessionDataSuccess",
                             "/updatePlayerAdvertiserId", "/performance"})
        server.Reply(path, {.status = 200, .body = R"({"ServerReturnCode":0})"});
    // The server's address is known only once it runs, so the override is written here. The
    // unnamed stream closes at the end of its statement, which puts the text on disk before the
    // game reads it.
    const auto config = dir / "override.json";
    std::ofstream(config) << R"({"gm": {"trackerUrl": ")" << server.BaseUrl()
                          << R"(", "gameId": 77, "secretKey": "e2e-secret"}})";
    Options options = HeadlessOptions(dir);
    options.configFile = config.string();
    GameSession session(options);
    session.OnLevelReport = nullptr;
    ASSERT_TRUE(session.Boot());
    const auto panels = PlayFirstLevel(session);
    const auto handshakes = server.Requests("/initialize");
    // A repeated handshake is allowed; at least one is needed for front().
    ASSERT_GE(handshakes.size(), 1u);
    // Form values are text. The shipped game id is 1, so "77" shows that the override reached the
    // request.
    EXPECT_EQ(handshakes.front().Form("gameId"), "77");
    // The time spent on level 1 reaches the tracker (frames wait on the wire meanwhile).
    ASSERT_TRUE(TestSupport::RunUntil(
        session.Engine(),
        [&] {
            // Looks through every progress post received so far, since the wanted one may come
            // after others.
            for (const auto& r : server.Requests("/updatePlayerProgress"))
                if (r.Form("progress").find("\"status\":1") != std::string::npos) return true;
            return false;
        },
        60.0))
        << [&] {
               // Streamed values are evaluated only when the assertion fails, so this list of
               // received requests costs nothing in a passing run.
               std::string all;
               for (const auto& r : server.Requests()) all += r.path + " " + r.Form("progress") + "\n";
               return all;
           }();
    // Comes last because it quits the engine. It also expects exactly one report, so the wait
    // above must finish before level 2 does.
    ExpectLevelOneWonAndSaved(session, panels);
}

// Each case boots with a different bad override and must log its problem, the file's path and the
// fallback once each, then win level 1 on the shipped settings.
TEST(GameEndToEnd, ABrokenConfigFileLeavesTheShippedSettingsInForceAndTheGamePlays) {
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: the file does not exist
        const char* problem;
    };
    // The cases go from unreadable to well-formed but unacceptable. The huge file is 2 x 1,048,576
    // spaces and then "{}", which is valid JSON, so only its size can be the reason to refuse it.
    const Case cases[] = {
        {"missing.json", std::nullopt, "cannot be read"},
        {"huge.json", std::string(2u << 20, ' ') + "{}", "larger than 1 MiB; refused"},
        {"text.json", "gameId = 77", "not valid JSON at line 1, column 1"},
        {"array.json", "[1, 2]", "must be a JSON object"},
        {"wrong-type.json", R"({"gm": {"trackerUrl": "https://gm.example.com", "gameId": "77"}})",
         "'gm.gameId' should be a whole number, not a text"},
        {"replaced-section.json", R"({"gm": "off"})", "'gm' should be an object, not a text"},
        // The GM client refuses game id 0 and the game would wait for it forever.
        {"game-id-0.json", R"({"gm": {"gameId": 0}})", "'gm.gameId' must be a whole number from 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case means no save is carried over, so each one starts at level 1.
        TestSupport::TempDir dir("game-e2e-config");
        const auto file = dir / c.name;
        // For the missing file nothing is written, but its path is still passed on below.
        if (c.text) std::ofstream(file) << *c.text;
        Platform::LogCapture log;
        Options options = HeadlessOptions(dir);
        options.offline = true;
        options.configFile = file.string();
        GameSession session(options);
        session.OnLevelReport = nullptr;
        ASSERT_TRUE(session.Boot());
        // The three texts are counted separately, so they may share one message or be spread over
        // several, but none may be repeated.
        EXPECT_EQ(log.Count(Platform::LogType::Error, c.problem), 1u);
        EXPECT_EQ(log.Count(Platform::LogType::Error, "playing with the shipped settings"), 1u);
        EXPECT_EQ(log.Count(Platform::LogType::Error, file.string()), 1u);
        EXPECT_EQ(Platform::Config::GetInt("gm.gameId"), 1) << "the shipped game id";
        // The wrong-type case also sets a well-formed tracker URL. Finding the shipped one here
        // shows that a file with one bad value is dropped whole, not merged in part.
        EXPECT_EQ(Platform::Config::GetString("gm.trackerUrl"), "https://127.0.0.1:8443");
        ASSERT_TRUE(session.Engine().RunUntil([&] { return !session.Reports().empty(); }, 240.0))
            << "level 1 was not played";
        EXPECT_TRUE(session.Reports().front().success);
    }
}

using LevelVariants = std::vector<std::pair<std::string, std::function<void(nlohmann::json&)>>>;

// A resources folder of our own: the real one, with levels made from level 1 by each variant's
// function, and `names` put in front of the scene's level list (or in its place).
std::filesystem::path ResourcesWithLevels(const TestSupport::TempDir& dir,
                                          const std::vector<std::string>& names,
                                          const LevelVariants& variants, bool keepShippedLevels) {
    // Works on a copy, so the shipped resources stay untouched and the changes go away with the
    // test's folder.
    const auto resources = dir / "resources";
    std::filesystem::copy(BRAWN_TEST_RESOURCE_DIR, resources, std::filesystem::copy_options::recursive);
    nlohmann::json level1;
    std::ifstream(resources / "Levels" / "Level_1.json") >> level1;
    for (const auto& [name, mutate] : variants) {
        // Each variant starts from a fresh copy of level 1, so the changes of one do not leak into
        // the next.
        nlohmann::json level = level1;
        mutate(level);
        std::ofstream(resources / "Levels" / ("Level_" + name + ".json")) << level.dump();
    }
    nlohmann::json scene;
    std::ifstream(resources / "Scenes" / "Main.json") >> scene;
    bool found = false;
    // A std::function and not a plain lambda, because it calls itself by name. It walks the whole
    // scene, so the level list is found wherever it is nested.
    const std::function<void(nlohmann::json&)> visit = [&](nlohmann::json& node) {
        if (node.is_object() && node.contains("_levelList")) {
            auto& list = node["_levelList"];
            nlohmann::json front(names);
            // The shipped names are read before the list is overwritten. "Missing" in front of "1"
            // and "2" gives "Missing", "1", "2"; without this step only the given names remain.
            if (keepShippedLevels) front.insert(front.end(), list.begin(), list.end());
            list = std::move(front);
            found = true;
        }
        // True for objects and arrays, and iterating either one gives its values. The strings of
        // the new level list are neither, so the walk ends there.
        if (node.is_structured())
            for (auto& child : node) visit(child);
    };
    visit(scene);
    EXPECT_TRUE(found) << "the scene has a level list";
    std::ofstream(resources / "Scenes" / "Main.json") << scene.dump();
    return resources;
}

// Returns a reference into the level, so assigning through it edits the level itself. Only direct
// children of the root are searched, and a child without a name counts as unnamed instead of
// throwing.
nlohmann::json& Component(nlohmann::json& level, const std::string& object, const std::string& type) {
    for (auto& child : level["children"])
        if (child.value("name", "") == object)
            for (auto& c : child["components"])
                if (c["type"] == type) return c;
    // The function must still return a reference, so a failed search hands out a static dummy. The
    // caller's write lands there, and the test is already marked as failed.
    ADD_FAILURE() << "level 1 has no " << type << " on " << object;
    static nlohmann::json none;
    return none;
}

// Levels that cannot be played: each is refused at load with its reason.
const LevelVariants kBrokenLevels = {
    {"Broken", [](nlohmann::json& l) { l = nlohmann::json::parse(R"({"components": [{"type": "Nope"}]})"); }},
    {"OnePoint",
     [](nlohmann::json& l) {
         Component(l, "Path", "Spline")["_points"] = {{0, 0, 0}};
     }},
    {"OnePlace",
     [](nlohmann::json& l) {
         // Three points get past the rule of at least two, so it is the zero length that has to be
         // caught.
         Component(l, "Path", "Spline")["_points"] = {{1, 0, 1}, {1, 0, 1}, {1, 0, 1}};
     }},
    // Finite points whose distance is not: the length overflows to infinity.
    {"FarApart",
     [](nlohmann::json& l) {
         // Each coordinate fits in a float, whose limit is about 3.4e38, but their difference of
         // 6e38 does not.
         Component(l, "Path", "Spline")["_points"] = {{-3e38, 0, 0}, {3e38, 0, 0}};
     }},
    {"Crowded",
     [](nlohmann::json& l) {
         // A road 15000 long with decorations every 0.5 has room for about 30000 of them.
         Component(l, "Path", "Spline")["_points"] = {{0, 0, 0}, {0, 0, 15000}};
         Component(l, "Scenery Near", "PathDecorator")["_spacing"] = 0.5;
     }},
};
// Listed in the order of the levels above, but the test looks for each text anywhere in the log
// and does not pair it with its level. A new broken level needs an entry in both lists.
const char* const kBrokenLevelReasons[] = {
    "unknown component type 'Nope'",
    "its path 'Path' has one control point; a road needs at least two",
    "its path 'Path' has all its points in one place",
    "its path 'Path' has no finite length",
    "PathDecorator on 'Scenery Near' would place more decorations than a level may hold",
};

// The missing level and the broken ones go in front of the shipped list, so the game has to get
// past all of them before it can play "1".
TEST(GameEndToEnd, BrokenOrMissingLevelsAreSkippedWithTheirFileAndReason) {
    TestSupport::TempDir dir("game-e2e-levels");
    // This name has no variant, so no file is ever written for it.
    std::vector<std::string> names = {"Missing"};
    for (const auto& [name, _] : kBrokenLevels) names.push_back(name);
    const auto resources = ResourcesWithLevels(dir, names, kBrokenLevels, true);

    Platform::LogCapture log;
    Options options = HeadlessOptions(dir);
    options.offline = true;
    options.resources = resources.string();
    GameSession session(options);
    session.OnLevelReport = nullptr;
    ASSERT_TRUE(session.Boot());
    ASSERT_TRUE(session.Engine().RunUntil(
        [] {
            return InGameController::Instance() && !InGameController::Instance()->CurrentLevelName().empty();
        },
        60.0));
    EXPECT_EQ(InGameController::Instance()->CurrentLevelName(), "1");
    EXPECT_TRUE(log.Contains("Levels/Level_Missing"));
    // A count of one shows that each file is named in an error and is not tried and reported
    // again.
    for (const auto& [name, _] : kBrokenLevels)
        EXPECT_EQ(log.Count(Platform::LogType::Error, "Level_" + name + ".json"), 1u) << name;
    for (const char* reason : kBrokenLevelReasons) EXPECT_TRUE(log.Contains(reason)) << reason;
}

TEST(GameEndToEnd, AHeadlessRunWithNoLoadableLevelEndsWithTheReasonAndAFailingCode) {
    TestSupport::TempDir dir("game-e2e-no-level");
    // Files are written for all the broken levels, but only the two names listed here can be
    // tried, and no shipped level is left to fall back on.
    const auto resources = ResourcesWithLevels(dir, {"OnePoint", "Crowded"}, kBrokenLevels, false);
    Platform::LogCapture log;
    Options options = HeadlessOptions(dir);
    options.offline = true;
    options.resources = resources.string();
    // Asks for levels that can never be played, so the run cannot end by reaching its goal.
    options.levels = 3;
    options.frames = 20000;  // a bound for the test: without the fix the run waits on the loading panel
    GameSession session(options);
    session.OnLevelReport = nullptr;
    ASSERT_TRUE(session.Boot());
    // Calls the session's own run loop, not the engine's RunUntil, because the exit code is what
    // is being tested.
    EXPECT_EQ(session.Run(), 1);
    // Far below the bound of 20000 frames, so the run ended because of the refusals and not
    // because its frames ran out.
    EXPECT_LT(session.Engine().FrameCount(), 2000) << "it stops once every level is refused";
    EXPECT_TRUE(session.Reports().empty());
    EXPECT_TRUE(log.Contains("No level of the level list (2 names) could be loaded"));
}

}  // namespace
