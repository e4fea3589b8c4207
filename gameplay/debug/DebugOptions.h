#pragma once
// The options tab of the in-game debug panel, filled from one object: each property below is
// a read-only field or an editable number, each action a button, grouped by category and
// ordered by sort number:
//
//   "Jenkins Informations"  ItemName, BuildNumber, BuildParameters, Revision, BuildDate
//   "GamePlay"              PlayerId, ConnectedServer, Level (editable)
//   "AbTest"                ABTestId (4), ABTestGroup (5), "Update AbTest" (6), "Clear AbTest" (7)
//   "Leaderboard"           LeagueData, League, PositionInTheLeague (editable)
//   "Device Options"        ClearPreferences
//   "AnalyticsTest"         SendStringAndIntParameter, SendOnlyStringParameter
//
// Wiping the store (ClearPreferences, and an A/B-test update the GM service accepted) deletes
// every entry of the preference store, the GM client's included, and quits; what the game
// saves while quitting is wiped too, so the next launch starts from a clean state.

#include <string>

#include "platform/core/Event.h"

namespace Brawnfield {

class DebugOptions {
public:
    /// The one instance.
    static DebugOptions& Current();
    /// Registers Current's options with the debug panel; a second call replaces them.
    static void OnStartup();
    /// Takes the options off the panel (a fresh process).
    static void Unregister();

    /// Raised by OnPropertyChanged(name); nothing in the game calls it.
    Platform::Event<const std::string&> PropertyChanged;
    void OnPropertyChanged(const std::string& name);

    // Jenkins Informations
    std::string ItemName() const;
    std::string BuildNumber() const;
    /// One parameter per line.
    std::string BuildParameters() const;
    std::string Revision() const;
    std::string BuildDate() const;

    // GamePlay
    /// The GM player id, or "Not Initialized yet." before the handshake.
    std::string PlayerId() const;
    /// "GM : <tracker address>".
    std::string ConnectedServer() const;
    int Level() const;
    /// Clamped by the stat store (1 at least).
    void SetLevel(int level);

    // AbTest (the GM configuration's assignment)
    int ABTestId() const;
    void SetABTestId(int id);
    int ABTestGroup() const;
    void SetABTestGroup(int group);
    /// Sends the present assignment to the GM service; once it is accepted, wipes the store
    /// and quits. A refusal changes nothing.
    void UpdateAbTest();
    /// The same with id 0 and group 0.
    void ClearAbTest();

    // Leaderboard
    /// The game-over panel's leagues, one block each; empty until that panel is registered.
    std::string LeagueData() const;
    int League() const;
    void SetLeague(int index);
    int PositionInTheLeague() const;
    void SetPositionInTheLeague(int position);

    // Device Options
    /// Wipes the preference store and quits.
    void ClearPreferences();

    // AnalyticsTest
    /// "Test Event 1": TestKey1 = "TestValue1", TestKey2 = 33.
    void SendStringAndIntParameter();
    /// "Test Event 2": TestKey1 = "TestValue1", TestKey2 = "TestValue2".
    void SendOnlyStringParameter();

private:
    DebugOptions() = default;
    static void WipeStoreAndQuit();
    static void SendAbTest(int id, int group);
};

}  // namespace Brawnfield
