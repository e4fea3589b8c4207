/*
 * Keeps the player's league and place, and moves them up the table in two steps. UpdateLeaderboard
 * reads the standing, promotes the player if due, draws how many places to climb and lays out the
 * badges and rows. PlayUpdateAnimation then takes that pending climb, stores the new place and
 * hands the motion to the competitors frame. The standing lives in the stat store when both of its
 * stats exist, otherwise only in this component's fields, which Initialize sets up when the league
 * stat is missing. Reset drops a climb that has not been played and cuts short one that is
 * running.
 */
#include "screens/leaderboard/LeaderboardTableElement.h"

#include <algorithm>
#include <string>

#include "gameplay/data/PlayerData.h"
#include "platform/core/Console.h"
#include "platform/core/Random.h"
#include "platform/core/Template.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"
#include "screens/leaderboard/LeaderboardCompetitors.h"

namespace Brawnfield {

using HalStats::PlayerStats;
using Platform::Console;

namespace {
// Climbs longer than this take no more time than one of exactly this many places.
constexpr int kLongestTimedClimb = 20;

bool StandingIsStored() {
    return PlayerStats::HasStat(StatKeys::LeaderboardLeagueTypeIndex) &&
           PlayerStats::HasStat(StatKeys::LeaderboardPosition);
}

// Written through to the preference file at once: the periodic save could come after a kill.
void StoreStanding(int leagueIndex, int position) {
    // Without both stats nothing is written, and the caller's fields remain the only record.
    if (!StandingIsStored()) return;
    PlayerData::SetLeaderboardLeagueIndex(leagueIndex);
    PlayerData::SetLeaderboardPosition(position);
    PlayerStats::SaveDirtyStats();
}
}  // namespace

void LeagueData::Fields(Platform::FieldVisitor& f) {
    f.Field("LeagueName", LeagueName);
    f.Field("PlayerCount", PlayerCount);
    f.Field("MINProgressAmount", MINProgressAmount);
    f.Field("MAXProgressAmount", MAXProgressAmount);
}

// --- Badge ----------------------------------------------------------------------------------------

void LeaderboardLeagueIndicatorElement::Fields(Platform::FieldVisitor& f) {
    f.Field("_background", _background);
    f.Field("_outerFrame", _outerFrame);
    f.Field("_disabledCupImage", _disabledCupImage);
    f.Field("_enabledCupImage", _enabledCupImage);
    f.Field("LeagueName", LeagueName);
}

// A passed league shows just its enabled cup, the current one adds the background and frame, and a
// locked one shows only the disabled cup. Images that are not set are skipped.
void LeaderboardLeagueIndicatorElement::SetState(LeagueIndicatorState state) {
    _state = state;
    auto show = [](const Platform::Ref<Platform::Image>& image, bool on) {
        if (Platform::Image* i = image.Get()) i->SetEnabled(on);
    };
    show(_background, state == LeagueIndicatorState::Current);
    show(_outerFrame, state == LeagueIndicatorState::Current);
    show(_enabledCupImage, state != LeagueIndicatorState::Locked);
    show(_disabledCupImage, state == LeagueIndicatorState::Locked);
}

// --- Table ------------------------------------------------------------------------------------------

void LeaderboardTableElement::Fields(Platform::FieldVisitor& f) {
    f.Field("_competitorsFrame", _competitorsFrame);
    f.Field("_leagueIndicators", _leagueIndicators);
    f.Field("_leagueText", _leagueText);
    f.Field("_leagueData", _leagueData);
    // The limits below apply only when data is read; writing leaves the values as they are.
    if (f.Writing()) return;
    // Leagues are hand-written data: refuse nonsense here, once, instead of on every showing.
    for (Brawnfield::LeagueData& league : _leagueData) {
        const Brawnfield::LeagueData read = league;
        league.PlayerCount = std::max(league.PlayerCount, 1);
        // The minimum has to be settled before the maximum, which is raised to meet it: -3 and -5
        // become 0 and 0.
        league.MINProgressAmount = std::max(league.MINProgressAmount, 0);
        league.MAXProgressAmount = std::max(league.MAXProgressAmount, league.MINProgressAmount);
        if (read.PlayerCount != league.PlayerCount || read.MINProgressAmount != league.MINProgressAmount ||
            read.MAXProgressAmount != league.MAXProgressAmount)
            Console::Warning(
                "LeaderboardTableElement: league '" + league.LeagueName +
                "' needs PlayerCount >= 1 and 0 <= MINProgressAmount <= MAXProgressAmount; using " +
                std::to_string(league.PlayerCount) + ", " + std::to_string(league.MINProgressAmount) + ", " +
                std::to_string(league.MAXProgressAmount));
    }
}

// The time grows linearly from PlayerElementMoveMinTime at one place to PlayerElementMoveMaxTime
// at twenty; 11 places lie 10/19 of the way. A climb of zero is timed as one place.
float LeaderboardTableElement::ReorderingTimeFor(int progressAmount) {
    const int g = std::clamp(progressAmount, 1, kLongestTimedClimb);
    return static_cast<float>(g - 1) * (PlayerElementMoveMaxTime - PlayerElementMoveMinTime) /
               static_cast<float>(kLongestTimedClimb - 1) +
           PlayerElementMoveMinTime;
}

bool LeaderboardTableElement::IsClimbComplete() const {
    return !_leagueData.empty() && _currentLeagueIndex == static_cast<int>(_leagueData.size()) - 1 &&
           _playerCurrentPosition == 1;
}

void LeaderboardTableElement::Initialize() {
    if (_leagueData.empty()) return;
    if (PlayerStats::HasStat(StatKeys::LeaderboardLeagueTypeIndex)) return;
    // The stat store has no such key, so nothing can be kept: say so once, play from the first league.
    Console::Warning(std::string("LeaderboardTableElement: the stat store has no '") +
                     StatKeys::LeaderboardLeagueTypeIndex + "'; the league standing is not kept");
    // Place PlayerCount is the bottom of the league. ReadStoredStanding leaves these fields alone
    // when the stats are missing, so this start survives into the first UpdateLeaderboard.
    _currentLeagueIndex = 0;
    _playerCurrentPosition = _leagueData.front().PlayerCount;
}

void LeaderboardTableElement::ReadStoredStanding() {
    if (!StandingIsStored()) return;  // kept in memory only (warned by Initialize)
    const int last = static_cast<int>(_leagueData.size()) - 1;
    const int storedLeague = PlayerData::LeaderboardLeagueIndex();
    const int storedPosition = PlayerData::LeaderboardPosition();
    // League -1 means no league yet and is a valid stored value. With 5 leagues, a stored league 7
    // at place 60 becomes league 4, at place 50 if that league has 50 players.
    int league = std::clamp(storedLeague, -1, last);
    int position = std::max(storedPosition, 1);
    if (league >= 0) position = std::min(position, _leagueData[static_cast<size_t>(league)].PlayerCount);
    // A misfit place is ignored while the league is -1, because promotion replaces it straight
    // away.
    if (league != storedLeague || (league >= 0 && position != storedPosition)) {
        Console::Warning("LeaderboardTableElement: the stored standing (league " +
                         std::to_string(storedLeague) + ", place " + std::to_string(storedPosition) +
                         ") does not fit the " + std::to_string(last + 1) + " leagues; using league " +
                         std::to_string(league) + ", place " + std::to_string(position));
        // Storing the corrected standing keeps the same warning from coming back on the next
        // showing.
        StoreStanding(league, position);
    }
    _currentLeagueIndex = league;
    _playerCurrentPosition = position;
}

void LeaderboardTableElement::UpdateLeaderboard() {
    // Clearing both values first means an early return leaves no old climb for PlayUpdateAnimation
    // to play.
    _climbPending = false;
    _progressAmount = 0;
    if (_leagueData.empty()) {
        if (!_warnedNoLeagues)
            Console::Error("LeaderboardTableElement: '_leagueData' is empty; the table shows no league");
        _warnedNoLeagues = true;
        return;
    }
    ReadStoredStanding();

    // Promotion: first place (or no league yet) moves the player to the bottom of the next league.
    const int last = static_cast<int>(_leagueData.size()) - 1;
    // Reaching first place does not promote at once: the player is seen at the top, and the next
    // showing starts at the bottom of the next league. From -1 the increment lands on league 0.
    // First place in the last league stays where it is.
    if (_currentLeagueIndex < 0 || (_playerCurrentPosition == 1 && _currentLeagueIndex < last)) {
        ++_currentLeagueIndex;
        _playerCurrentPosition = _leagueData[static_cast<size_t>(_currentLeagueIndex)].PlayerCount;
        // The place goes with the league: a kill before the climb is stored must not promote twice.
        StoreStanding(_currentLeagueIndex, _playerCurrentPosition);
    }
    _currentLeague = _leagueData[static_cast<size_t>(_currentLeagueIndex)];
    UpdateBadges();

    if (!IsClimbComplete()) {
        // The upper end is passed one higher so that MAXProgressAmount itself can be drawn. The
        // cap below turns a draw of 7 at place 5 into 4, which ends on place 1, while a draw of 3
        // stays and ends on place 2.
        _progressAmount =
            Platform::Random::Range(_currentLeague.MINProgressAmount, _currentLeague.MAXProgressAmount + 1);
        // Never past first place.
        if (_playerCurrentPosition - _progressAmount < 2) _progressAmount = _playerCurrentPosition - 1;
    }
    _reorderingTime = ReorderingTimeFor(_progressAmount);

    LeaderboardCompetitorsFrame* frame = _competitorsFrame.Get();
    if (!frame) {
        Console::Warning("LeaderboardTableElement: '_competitorsFrame' is not set; the rows are not shown");
    } else {
        // The frame needs the league first, because the layout that follows depends on which
        // places exist in it.
        frame->SetLeague(_currentLeagueIndex, _currentLeague.PlayerCount);
        frame->UpdateProgress(_playerCurrentPosition, _reorderingTime, _progressAmount);
    }
    // Set even without a frame, so that the standing still advances when no rows can be shown.
    _climbPending = true;
}

void LeaderboardTableElement::UpdateBadges() {
    if (_leagueIndicators.size() != _leagueData.size())
        Console::Warning("LeaderboardTableElement: " + std::to_string(_leagueIndicators.size()) +
                         " league badges for " + std::to_string(_leagueData.size()) +
                         " leagues; give '_leagueIndicators' one badge per league, in league order");
    // The loop runs over the badges, not the leagues, so a mismatch cannot index out of range:
    // surplus badges show as locked, and leagues without a badge are left out.
    for (size_t i = 0; i < _leagueIndicators.size(); ++i) {
        LeaderboardLeagueIndicatorElement* badge = _leagueIndicators[i].Get();
        if (!badge) continue;
        const int index = static_cast<int>(i);
        badge->SetState(index < _currentLeagueIndex    ? LeagueIndicatorState::Passed
                        : index == _currentLeagueIndex ? LeagueIndicatorState::Current
                                                       : LeagueIndicatorState::Locked);
    }
    if (Platform::Text* text = _leagueText.Get()) text->SetText(_currentLeague.LeagueName + " LEAGUE");
}

void LeaderboardTableElement::PlayUpdateAnimation(std::function<void()> onUpdateAnimationComplete) {
    LeaderboardCompetitorsFrame* frame = _competitorsFrame.Get();
    const bool climbs = _climbPending && _progressAmount > 0;
    // The climb is used up here, so a second call without a new UpdateLeaderboard only runs its
    // callback.
    _climbPending = false;
    if (!climbs) {
        if (onUpdateAnimationComplete) onUpdateAnimationComplete();
        return;
    }
    // The new place is stored before any motion starts, so closing the game or calling Reset in
    // the middle of the animation does not lose the climb.
    _playerCurrentPosition -= _progressAmount;
    StoreStanding(_currentLeagueIndex, _playerCurrentPosition);
    // With no frame the callback runs at once. ProgressUpdateCompleted is not raised on this path,
    // nor when there is nothing to climb.
    if (!frame) {
        if (onUpdateAnimationComplete) onUpdateAnimationComplete();
        return;
    }

    // The handler holds a Ref and looks the table up when the event fires, instead of relying on a
    // raw `this`.
    const Platform::Ref<LeaderboardTableElement> self(this);
    // The handler removes itself after one run and needs its own id for that, but the id is known
    // only once Subscribe has returned; the shared value lets it be filled in afterwards.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = frame->OrderingCompleted.Subscribe([self, id] {
        LeaderboardTableElement* table = self.Get();
        if (!table) return;
        if (LeaderboardCompetitorsFrame* f = table->_competitorsFrame.Get())
            f->OrderingCompleted.Unsubscribe(*id);
        table->ProgressUpdateCompleted.Raise();
    });
    // Kept so that Reset can remove the handler if the climb never finishes.
    _orderingSubscription = *id;
    // Starting the motion after subscribing means the completion event cannot be missed.
    frame->ReorderCompetitors(std::move(onUpdateAnimationComplete));
}

// A climb already played keeps its stored place, and a promotion made by UpdateLeaderboard is not
// undone.
void LeaderboardTableElement::Reset() {
    _climbPending = false;
    if (LeaderboardCompetitorsFrame* frame = _competitorsFrame.Get()) {
        // Unsubscribing before the frame is reset ensures that the reset cannot raise
        // ProgressUpdateCompleted through this handler.
        frame->OrderingCompleted.Unsubscribe(_orderingSubscription);
        frame->Reset();
    }
    _orderingSubscription = 0;
}

}  // namespace Brawnfield
