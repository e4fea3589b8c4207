#pragma once
// The league table of the game-over panel: a made-up league in which the player climbs a
// few places after every level.
//
// Leagues are data (`_leagueData` on the table): each has a size, the place at which the
// player enters it, and a range of places gained per showing. Reaching first place moves
// the player, on the next showing, to the bottom place of the next league; first place in
// the last league ends the climb. Only the league and the place persist, through PlayerData.
//
// One showing, as the game-over panel drives it:
//     table.Initialize();                 // first showing only
//     table.UpdateLeaderboard();          // draws the climb, lays out the rows and badges
//     table.PlayUpdateAnimation(done);    // stores the new place, then animates
//     table.Reset();                      // panel closed
// Durability: a promotion and the new place are both written to the preference file
// before anything moves, so a process killed during the animation keeps the climb.
//
// Sections: LeagueData · LeaderboardLeagueIndicatorElement (a badge) · LeaderboardTableElement

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/GameObject.h"

namespace Platform {
class Image;
class Text;
}  // namespace Platform

namespace Brawnfield {

class LeaderboardCompetitorsFrame;

// ---------------------------------------------------------------------------------------
/// One league.
struct LeagueData {
    /// Shown as name + " LEAGUE".
    std::string LeagueName;
    /// Number of places; the player enters the league at this place.
    int PlayerCount = 1;
    /// Fewest and most places gained per showing (both inclusive).
    int MINProgressAmount = 1;
    int MAXProgressAmount = 1;
    void Fields(Platform::FieldVisitor& f);
};

enum class LeagueIndicatorState { Locked = 0, Current = 1, Passed = 2 };

// ---------------------------------------------------------------------------------------
/// One league badge: a cup, lit once the league is reached, ringed while it is current.
class LeaderboardLeagueIndicatorElement : public Platform::Component {
public:
    /// Passed: the lit cup. Current: background, lit cup and ring. Locked: the grey cup.
    void SetState(LeagueIndicatorState state);
    LeagueIndicatorState State() const { return _state; }
    void Fields(Platform::FieldVisitor& f) override;

    /// For the editor's eye only.
    std::string LeagueName;

private:
    Platform::Ref<Platform::Image> _background, _outerFrame, _disabledCupImage, _enabledCupImage;
    LeagueIndicatorState _state = LeagueIndicatorState::Locked;
};

// ---------------------------------------------------------------------------------------
class LeaderboardTableElement : public Platform::Component {
public:
    static constexpr float PlayerElementMoveMinTime = 0.5f;
    static constexpr float PlayerElementMoveMaxTime = 2.0f;

    /// Raised when the player's row has been lowered at the end of a climb.
    Platform::Event<> ProgressUpdateCompleted;

    /// On the panel's first showing: places a player with no stored league in the first one.
    virtual void Initialize();
    /// On every showing: promotes, draws the places gained, lays out badges and rows.
    virtual void UpdateLeaderboard();
    /// Stores the new place, then plays the climb; `onUpdateAnimationComplete` runs when it
    /// is over, at once when there is nothing to climb.
    virtual void PlayUpdateAnimation(std::function<void()> onUpdateAnimationComplete);
    /// When the panel closes: the climb stops and every row goes back to where it started.
    virtual void Reset();

    /// The leagues in order (the debug options list them). Transient.
    const std::vector<Brawnfield::LeagueData>& LeagueData() const { return _leagueData; }

    /// Seconds the rows scroll for a climb of `progressAmount` places: 0.5 for one, rising
    /// linearly to 2.0 for 20 or more.
    static float ReorderingTimeFor(int progressAmount);

    // The showing laid out last.
    int CurrentLeagueIndex() const { return _currentLeagueIndex; }
    int PlayerCurrentPosition() const { return _playerCurrentPosition; }
    int ProgressAmount() const { return _progressAmount; }
    float ReorderingTime() const { return _reorderingTime; }
    /// First place in the last league: nothing more to climb.
    bool IsClimbComplete() const;

    void Fields(Platform::FieldVisitor& f) override;

private:
    void UpdateBadges();
    void ReadStoredStanding();

    // Configuration.
    Platform::Ref<LeaderboardCompetitorsFrame> _competitorsFrame;
    std::vector<Platform::Ref<LeaderboardLeagueIndicatorElement>> _leagueIndicators;
    Platform::Ref<Platform::Text> _leagueText;
    std::vector<Brawnfield::LeagueData> _leagueData;

    // Run-time state.
    int _playerCurrentPosition = 1;
    int _progressAmount = 0;
    float _reorderingTime = PlayerElementMoveMinTime;
    int _currentLeagueIndex = -1;
    Brawnfield::LeagueData _currentLeague;
    bool _climbPending = false;  // laid out and not yet stored
    Platform::SubscriptionId _orderingSubscription = 0;
    bool _warnedNoLeagues = false;
};

}  // namespace Brawnfield
