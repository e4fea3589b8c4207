/*
 * Fills the debug panel with readouts, editable numbers and buttons, and carries out what they do.
 * OnStartup registers callbacks that fetch the single instance when they run, and keeps the
 * returned ids so that Unregister can take those options away again. Values are read live from the
 * build information, the stat store, the GM client or the game-over panel, with fallbacks where a
 * source may not be ready. Two paths end in WipeStoreAndQuit: the preferences button directly, and
 * an A/B test update once success is reported.
 */
#include "gameplay/debug/DebugOptions.h"

#include <stdexcept>
#include <vector>

#include "analytics/ZepAnalyticsController.h"
#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/debug/JenkinsBuffer.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmConfig.h"
#include "gm/ZepGmReporting.h"
#include "navigation/Panels.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/debug/DebugPanel.h"
#include "platform/prefs/PreferenceStore.h"
#include "screens/gameover/GameOverPanel.h"
#include "screens/leaderboard/LeaderboardTableElement.h"

namespace Brawnfield {

using Platform::DebugOptionRegistry;

namespace {

// Ids of the options this code has on the panel, added by OnStartup's helpers and emptied by
// Unregister.
std::vector<uint64_t>& Registered() {
    static std::vector<uint64_t> ids;
    return ids;
}

// A stat read while the stat store has not been loaded yet shows 0 instead of failing.
int ReadStat(const char* key, int (*read)()) { return HalStats::PlayerStats::HasStat(key) ? read() : 0; }

// Taking a Value lets both callers pass a plain literal, the number 33 or a text, so the two test
// events share the first parameter and differ in the type of the second.
ZephyrUtils::ValueMap TestParameters(ZephyrUtils::Value second) {
    ZephyrUtils::ValueMap parameters;
    parameters.Set("TestKey1", "TestValue1");
    parameters.Set("TestKey2", std::move(second));
    return parameters;
}

}  // namespace

DebugOptions& DebugOptions::Current() {
    static DebugOptions current;
    return current;
}

void DebugOptions::OnPropertyChanged(const std::string& name) { PropertyChanged.Raise(name); }

void DebugOptions::Unregister() {
    // Removing by stored id leaves options registered by other code alone. Emptying the list
    // afterwards means a repeated call does not remove the same ids twice.
    for (uint64_t id : Registered()) DebugOptionRegistry::Remove(id);
    Registered().clear();
}

void DebugOptions::OnStartup() {
    // Must come before the registrations below: otherwise a second startup would add every option
    // again, and this call placed after them would remove the new ones too.
    Unregister();
    DebugOptions& o = Current();
    // These helpers take member function pointers, which the inner callbacks copy. A capture by
    // reference would dangle, since the callbacks are kept by the registry after OnStartup
    // returns.
    auto text = [](const char* category, const char* name, std::string (DebugOptions::*get)() const,
                   int sort = 0) {
        Registered().push_back(DebugOptionRegistry::AddText(
            category, name, [get] { return (Current().*get)(); }, sort));
    };
    // An edit goes through the setter while display goes through the getter, so the number shown
    // can differ from the one entered, as when the stat store clamps a level.
    auto number = [](const char* category, const char* name, int (DebugOptions::*get)() const,
                     void (DebugOptions::*set)(int), int sort = 0) {
        Registered().push_back(DebugOptionRegistry::AddInt(
            category, name, [get] { return (Current().*get)(); }, [set](int v) { (Current().*set)(v); },
            sort));
    };
    auto button = [](const char* category, const char* name, void (DebugOptions::*press)(), int sort = 0) {
        Registered().push_back(DebugOptionRegistry::AddButton(
            category, name, [press] { (Current().*press)(); }, sort));
    };
    (void)o;

    text("Jenkins Informations", "ItemName", &DebugOptions::ItemName);
    text("Jenkins Informations", "BuildNumber", &DebugOptions::BuildNumber);
    text("Jenkins Informations", "BuildParameters", &DebugOptions::BuildParameters);
    text("Jenkins Informations", "Revision", &DebugOptions::Revision);
    text("Jenkins Informations", "BuildDate", &DebugOptions::BuildDate);

    text("GamePlay", "PlayerId", &DebugOptions::PlayerId);
    text("GamePlay", "ConnectedServer", &DebugOptions::ConnectedServer);
    number("GamePlay", "Level", &DebugOptions::Level, &DebugOptions::SetLevel);

    number("AbTest", "ABTestId", &DebugOptions::ABTestId, &DebugOptions::SetABTestId, 4);
    number("AbTest", "ABTestGroup", &DebugOptions::ABTestGroup, &DebugOptions::SetABTestGroup, 5);
    button("AbTest", "Update AbTest", &DebugOptions::UpdateAbTest, 6);
    button("AbTest", "Clear AbTest", &DebugOptions::ClearAbTest, 7);

    text("Leaderboard", "LeagueData", &DebugOptions::LeagueData);
    number("Leaderboard", "League", &DebugOptions::League, &DebugOptions::SetLeague);
    number("Leaderboard", "PositionInTheLeague", &DebugOptions::PositionInTheLeague,
           &DebugOptions::SetPositionInTheLeague);

    button("Device Options", "ClearPreferences", &DebugOptions::ClearPreferences);

    button("AnalyticsTest", "SendStringAndIntParameter", &DebugOptions::SendStringAndIntParameter);
    button("AnalyticsTest", "SendOnlyStringParameter", &DebugOptions::SendOnlyStringParameter);
}

// --- Jenkins Informations -------------------------------------------------------------------

std::string DebugOptions::ItemName() const { return JenkinsBuffer::ItemName; }
std::string DebugOptions::BuildNumber() const { return JenkinsBuffer::BuildNumber; }
std::string DebugOptions::BuildParameters() const {
    std::string parameters = JenkinsBuffer::BuildParameters;
    // The replacement works on a local copy and swaps one character for another, so "a=1,b=2"
    // becomes two lines of the same total length.
    for (char& c : parameters)
        if (c == ',') c = '\n';
    return parameters;
}
std::string DebugOptions::Revision() const { return JenkinsBuffer::Revision; }
std::string DebugOptions::BuildDate() const { return JenkinsBuffer::BuildDate; }

// --- GamePlay -------------------------------------------------------------------------------

std::string DebugOptions::PlayerId() const {
    // An id of 0 counts as no player yet, so it is shown as a text instead of a number.
    const int64_t id = ZephyrGM::ZepGm::PlayerId();
    return id == 0 ? "Not Initialized yet." : std::to_string(id);
}

std::string DebugOptions::ConnectedServer() const { return "GM : " + ZephyrGM::ZepGm::ZepGmTrackerUrl(); }

int DebugOptions::Level() const { return ReadStat(StatKeys::PlayerLevel, &PlayerData::PlayerLevel); }
void DebugOptions::SetLevel(int level) { PlayerData::SetPlayerLevel(level); }

// --- AbTest ---------------------------------------------------------------------------------

int DebugOptions::ABTestId() const {
    // Fetched anew on each call because the client may not have a configuration yet. Until it
    // does, the field shows 0, which looks the same as an assignment of 0.
    const ZephyrGM::ZepGmConfig* config = ZephyrGM::ZepGm::Config();
    return config ? config->AbTestId() : 0;
}
void DebugOptions::SetABTestId(int id) {
    if (ZephyrGM::ZepGmConfig* config = ZephyrGM::ZepGm::Config())
        config->SetAbTestId(id);
    else
        Platform::Console::Warning(
            "Debug options: the GM client has no configuration yet; ABTestId stays 0.");
}
int DebugOptions::ABTestGroup() const {
    const ZephyrGM::ZepGmConfig* config = ZephyrGM::ZepGm::Config();
    return config ? config->AbTestGroup() : 0;
}
void DebugOptions::SetABTestGroup(int group) {
    if (ZephyrGM::ZepGmConfig* config = ZephyrGM::ZepGm::Config())
        config->SetAbTestGroup(group);
    else
        Platform::Console::Warning(
            "Debug options: the GM client has no configuration yet; ABTestGroup stays 0.");
}

// Both numbers are read back through the getters, so edits made in the panel are what gets sent.
// Without a configuration they are 0 and 0, the same pair ClearAbTest uses.
void DebugOptions::UpdateAbTest() { SendAbTest(ABTestId(), ABTestGroup()); }
void DebugOptions::ClearAbTest() { SendAbTest(0, 0); }

void DebugOptions::SendAbTest(int id, int group) {
    ZephyrGM::ZepGmReporting* reporting = ZephyrGM::ZepGm::Reporting();
    if (!reporting) {
        Platform::Console::Warning("Debug options: the GM client is not running; the A/B test is not sent.");
        return;
    }
    // Only an accepted assignment restarts the game clean; a refusal leaves everything as it is.
    reporting->UpdateAbTestAttributes(id, group, [](bool success) {
        // The callback captures nothing and calls a static method, so it does not rely on any
        // local of SendAbTest still existing when the answer arrives.
        if (success) WipeStoreAndQuit();
    });
}

// --- Leaderboard ----------------------------------------------------------------------------

std::string DebugOptions::LeagueData() const {
    ZephyrNavigation::PanelManager* panels = ZephyrNavigation::Nav::Panel();
    if (!panels) return {};
    GameOverPanel* panel = nullptr;
    try {
        // An unregistered name is reported by an exception and ends in the catch below, while a
        // view of another type makes the cast give null. Both lead to an empty text, so the option
        // can be read at any stage of the game.
        panel = dynamic_cast<GameOverPanel*>(panels->GetPanelView("GameOverPanel"));
    } catch (const std::invalid_argument&) {
        return {};  // not registered (yet)
    }
    const LeaderboardTableElement* table = panel ? panel->GetLeaderboardTableElement() : nullptr;
    if (!table) return {};
    std::string out;
    // The namespace is needed: inside this class plain LeagueData names the member function, which
    // hides the league type.
    for (const Brawnfield::LeagueData& league : table->LeagueData()) {
        // Each block starts with a line break and its last line ends with one, so two leagues are
        // separated by one blank line.
        out += "\nLeague Name: " + league.LeagueName;
        out += "\nTotal Competitors: " + std::to_string(league.PlayerCount);
        out += "\nMin Progress: " + std::to_string(league.MINProgressAmount);
        out += "\nMax Progress: " + std::to_string(league.MAXProgressAmount) + "\n";
    }
    return out;
}

int DebugOptions::League() const {
    // Before the stats are loaded this gives ReadStat's 0, not the -1 that stands for no league,
    // so a 0 seen early is not necessarily a stored league.
    return ReadStat(StatKeys::LeaderboardLeagueTypeIndex, &PlayerData::LeaderboardLeagueIndex);
}
void DebugOptions::SetLeague(int index) { PlayerData::SetLeaderboardLeagueIndex(index); }
int DebugOptions::PositionInTheLeague() const {
    return ReadStat(StatKeys::LeaderboardPosition, &PlayerData::LeaderboardPosition);
}
void DebugOptions::SetPositionInTheLeague(int position) { PlayerData::SetLeaderboardPosition(position); }

// --- Device Options -------------------------------------------------------------------------

void DebugOptions::ClearPreferences() { WipeStoreAndQuit(); }

void DebugOptions::WipeStoreAndQuit() {
    Platform::Prefs::Get().DeleteAll();
    // TryGet allows for there being no engine; the wipe above is then the whole job and nothing is
    // scheduled.
    Platform::Engine* engine = Platform::Engine::TryGet();
    if (!engine) return;
    // Quit comes before the wait is set up, and the second wipe depends on HasQuit turning true.
    // Wiping again straight after this call could be too early, as the saves made while quitting
    // might still follow.
    engine->Quit();
    // Quitting saves what the running game holds (dirty stats, the GM client's last-active
    // date); wiping once more after the quit has been delivered keeps the next launch clean.
    ZephyrCoroutine::CoroutineController::DoAfterCondition([] { return Platform::Engine::Get().HasQuit(); },
                                                           [] { Platform::Prefs::Get().DeleteAll(); });
}

// --- AnalyticsTest --------------------------------------------------------------------------

void DebugOptions::SendStringAndIntParameter() {
    ZephyrAnalytics::ZepAnalyticsController::Report("Test Event 1", std::nullopt, TestParameters(33));
}

void DebugOptions::SendOnlyStringParameter() {
    ZephyrAnalytics::ZepAnalyticsController::Report("Test Event 2", std::nullopt,
                                                    TestParameters("TestValue2"));
}

namespace {
// On a process reset the options and their ids are dropped, so the next OnStartup begins with an
// empty list.
const Platform::ProcessReset kDebugOptionsReset{"DebugOptions", Platform::ResetStage::Game,
                                                &DebugOptions::Unregister};
}  // namespace

}  // namespace Brawnfield
