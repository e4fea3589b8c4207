#pragma once
// The window of rows of the league table and its rows.
//
// The window shows a few rows around the player (five with the shipped layout), one place
// apart (OneUnitMovementAmount). While the table climbs, the player's row is lifted and its
// place counts down, and every other row scrolls down past it: a row that leaves the bottom
// of the window comes back at the top as a competitor as many places higher as there are
// rows, so the player is seen overtaking people. Rows whose place lies outside the league
// (above first place, below its last) show nothing.
//
// Frame order: the update sequence is a tween, row motion runs in each row's Update, so
// rows start scrolling on the frame after the lift ends, and stop on the first frame at or
// past their time.
//
// Sections: LeaderboardCompetitorElement (one row) · LeaderboardCompetitorsFrame (the window)

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/tween/Tween.h"
#include "screens/leaderboard/LeaderboardDatabase.h"

namespace Platform {
class Image;
class RectTransform;
class Sprite;
class Text;
}  // namespace Platform

namespace Brawnfield {

// ---------------------------------------------------------------------------------------
/// One row: the place ("#7"), a flag and a name over a background, and an outer frame that
/// only the player's row shows.
class LeaderboardCompetitorElement : public Platform::Component {
public:
    /// Raised when the row wraps from the bottom of the window to the top.
    Platform::Event<LeaderboardCompetitorElement&> SentToTop;

    /// The place the row stands for (1 = first).
    int Position() const { return _position; }
    bool IsPlayer() const { return _isPlayer; }
    bool IsMoving() const { return _moving; }
    /// The anchored position the row had when it was made.
    Platform::Vec2 InitialAnchorPosition();

    /// Stores the place and writes the name, the flag and "#" + place.
    void SetData(const std::string& name, int position, std::shared_ptr<Platform::Sprite> flag);
    /// Other rows hide their outer frame; the player's shows the first-place frame or the other one.
    void SetOuterFrame(bool isFirstPosition);
    /// Whether the background and the outer frame are clipped by the window (false: drawn over it).
    void SetElementMask(bool isOpen);
    void SetIsPlayer(bool isPlayer);
    /// The player's row counts its place to `newPosition` over `duration` seconds (linear);
    /// another row only stores it.
    void UpdatePosition(int newPosition, float duration);
    /// Scrolls down by `moveAmount` over `duration` seconds (game time), wrapping from
    /// `lowerBound` to `upperBound`. When it stops, the place text catches up with Position().
    void StartMoving(float moveAmount, float duration, float lowerBound, float upperBound);
    /// Shows or hides everything the row draws (a place outside the league).
    void SetContentVisible(bool visible);
    bool ContentVisible() const { return _contentVisible; }
    /// Stops any motion or count and goes back to the initial anchored position, unscaled.
    void Reset();

    void Update() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    Platform::RectTransform* OwnRect();
    void WritePosition(int position);
    void StopMoving();

    // Configuration.
    Platform::Ref<Platform::Text> _nameText, _positionText;
    Platform::Ref<Platform::Image> _background, _outerFrame, _countryFlag;
    std::shared_ptr<Platform::Sprite> _outerFrameForFirstPosition, _outerFrameForOtherPositions;

    // Run-time state.
    Platform::Vec2 _initialAnchorPosition{0.0f};
    bool _hasInitialAnchorPosition = false;
    int _position = 0;
    bool _isPlayer = false;
    bool _contentVisible = true;
    Platform::TweenHandle _positionTween;
    bool _moving = false;
    float _lowerBound = 0.0f, _upperBound = 0.0f;
    float _moveSpeed = 0.0f;
    float _targetedMoveTime = 0.0f, _totalMoveTime = 0.0f;
    float _endY = 0.0f;  // where the motion lands, wrapped into the window
};

// ---------------------------------------------------------------------------------------
/// The window of rows. The rows (top to bottom) and the database are set in the editor.
class LeaderboardCompetitorsFrame : public Platform::Component {
public:
    static constexpr float CompetitorElementScaleAmount = 1.1f;
    static constexpr float CompetitorElementScaleTime = 0.5f;
    static constexpr float CompetitorElementHeight = 47.0f;
    static constexpr float GapBetweenCompetitorElements = 8.5f;
    /// Row pitch: the distance of one place.
    static constexpr float OneUnitMovementAmount = 55.5f;
    /// Half the height of a five-row window: rows wrap below its negative to its positive.
    static constexpr float BottomToTopTransferringGap = 138.75f;
    static constexpr float CompetitorElementCountAboveTheFirstPosition = 1.0f;

    /// Raised when the player's row has been lowered again.
    Platform::Event<> OrderingCompleted;

    /// The league the rows belong to: which competitors sit on the places, and which places exist.
    void SetLeague(int leagueIndex, int leaguePlayerCount);
    /// Lays the rows out around the player's current place for a climb of `progressAmount`
    /// places that scrolls for `movementTime` seconds.
    void UpdateProgress(int playerCurrentPosition, float movementTime, int progressAmount);
    /// Plays the climb laid out last: lift, count and scroll, lower. `onSequenceCompleted` runs
    /// when it is over (not when Reset() cuts it short).
    void ReorderCompetitors(std::function<void()> onSequenceCompleted);
    /// Stops the climb and puts every row back where it started.
    void Reset();

    /// How far every other row scrolls: progress × window height / rows.
    float MovementAmount() const;
    /// The index of the player's row (from the top) in the last layout.
    int PlayerElementIndex() const { return _playerElementIndex; }
    /// The rows, top to bottom as configured. Transient.
    const std::vector<Platform::Ref<LeaderboardCompetitorElement>>& CompetitorElements() const {
        return _competitorElements;
    }
    bool IsReordering() const { return _sequence.IsActive(); }

    void Fields(Platform::FieldVisitor& f) override;

private:
    void SetCompetitors(int playerCurrentPosition, int progressAmount);
    void FillRow(LeaderboardCompetitorElement& row, int position, int playerPosition);
    void StartScrolling();
    void OnSentToTop(LeaderboardCompetitorElement& row);
    void SubscribeRows();
    float WindowHeight() const;

    // Configuration.
    Platform::Ref<LeaderboardDatabase> _database;
    std::vector<Platform::Ref<LeaderboardCompetitorElement>> _competitorElements;

    // Run-time state.
    Platform::Ref<LeaderboardCompetitorElement> _playerElement;
    int _leagueIndex = 0;
    int _leaguePlayerCount = 1;
    float _reorderingTime = 0.0f;
    int _progressAmount = 0;
    int _playerCurrentPosition = 1;
    int _playerNewPosition = 1;
    int _playerElementIndex = 0;
    bool _subscribed = false;
    Platform::SequenceHandle _sequence;
};

}  // namespace Brawnfield
