/*
 * Shows the player climbing a ranking by keeping the player's row in place while the other rows
 * scroll down past it. The frame lays out a window of rows around the player, then plays a
 * sequence: enlarge the player's row, scroll the rest, shrink it back. Each row moves itself in
 * Update, and when it leaves the bottom it re-enters at the top and raises SentToTop, on which the
 * frame refills it with the competitor that belongs there. The league must be set and
 * UpdateProgress called before ReorderCompetitors, since the scroll uses the positions and player
 * row they leave behind.
 */
#include "screens/leaderboard/LeaderboardCompetitors.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Console.h"
#include "platform/core/Template.h"
#include "platform/core/Time.h"
#include "platform/render/Texture.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace Brawnfield {

using Platform::Ref;
using Platform::Vec2;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

namespace {
std::string PlaceText(int position) { return "#" + std::to_string(position); }

// Moves y into the window (lowerBound, upperBound], the way a row wraps.
float WrapIntoWindow(float y, float lowerBound, float upperBound) {
    // For a window from -250 to 250, y -300 becomes 200. The lower bound itself wraps to 250.
    // Values above the window are left alone, as rows only move down.
    const float height = upperBound - lowerBound;
    // A window without height would keep the loop below from ever ending.
    if (height <= 0.0f) return y;
    while (y <= lowerBound) y += height;
    return y;
}
}  // namespace

// --- One row ------------------------------------------------------------------------------------

void LeaderboardCompetitorElement::Fields(Platform::FieldVisitor& f) {
    f.Field("_nameText", _nameText);
    f.Field("_positionText", _positionText);
    f.Field("_background", _background);
    f.Field("_outerFrame", _outerFrame);
    f.Field("_countryFlag", _countryFlag);
    f.Field("_outerFrameForFirstPosition", _outerFrameForFirstPosition);
    f.Field("_outerFrameForOtherPositions", _outerFrameForOtherPositions);
}

// Hands out the row's rect and, on the first call, notes its resting place. Code that moves the
// row must come through here first, or Reset would return it to a shifted position.
Platform::RectTransform* LeaderboardCompetitorElement::OwnRect() {
    Platform::RectTransform* rect = Platform::GetRectTransform(GetGameObject());
    // Captured before anything moves the row: the first call comes from the first layout.
    if (rect && !_hasInitialAnchorPosition) {
        _initialAnchorPosition = rect->AnchoredPosition();
        _hasInitialAnchorPosition = true;
    }
    return rect;
}

Vec2 LeaderboardCompetitorElement::InitialAnchorPosition() {
    (void)OwnRect();
    return _initialAnchorPosition;
}

void LeaderboardCompetitorElement::SetData(const std::string& name, int position,
                                           std::shared_ptr<Platform::Sprite> flag) {
    (void)OwnRect();
    _position = position;
    if (Platform::Text* text = _nameText.Get()) text->SetText(name);
    if (Platform::Image* image = _countryFlag.Get()) image->SetSprite(std::move(flag));
    WritePosition(position);
}

// Changes the text only. The running count in UpdatePosition shows numbers in between while
// _position already holds the final one.
void LeaderboardCompetitorElement::WritePosition(int position) {
    if (Platform::Text* text = _positionText.Get()) text->SetText(PlaceText(position));
}

// Reads _isPlayer, so SetIsPlayer must have run for this layout first.
void LeaderboardCompetitorElement::SetOuterFrame(bool isFirstPosition) {
    Platform::Image* frame = _outerFrame.Get();
    if (!frame) return;
    frame->SetEnabled(_isPlayer);
    if (_isPlayer)
        frame->SetSprite(isFirstPosition ? _outerFrameForFirstPosition : _outerFrameForOtherPositions);
}

// A maskable image is clipped by the mask around it. Turning this off lets the enlarged player's
// row draw beyond the window's edge.
void LeaderboardCompetitorElement::SetElementMask(bool isOpen) {
    if (Platform::Image* image = _background.Get()) image->SetMaskable(isOpen);
    if (Platform::Image* image = _outerFrame.Get()) image->SetMaskable(isOpen);
}

void LeaderboardCompetitorElement::SetIsPlayer(bool isPlayer) {
    SetElementMask(!isPlayer);
    _isPlayer = isPlayer;
}

// Hides by alpha and keeps the object active, so an unused row still scrolls and wraps, and can
// turn visible when it is refilled.
void LeaderboardCompetitorElement::SetContentVisible(bool visible) {
    _contentVisible = visible;
    Platform::CanvasGroup* group = GetComponent<Platform::CanvasGroup>();
    if (!group) group = GetGameObject().AddComponent<Platform::CanvasGroup>();
    group->SetAlpha(visible ? 1.0f : 0.0f);
}

void LeaderboardCompetitorElement::UpdatePosition(int newPosition, float duration) {
    const int from = _position;
    // Stored at once, before the movement: OnSentToTop works out a wrapped row's new place from
    // this value.
    _position = newPosition;
    // Only the player's number counts along. Other rows keep their old text until they wrap or
    // stop.
    if (!_isPlayer) return;
    _positionTween.Kill();
    const Ref<LeaderboardCompetitorElement> self(this);
    _positionTween = Tweens::Float(static_cast<float>(from), static_cast<float>(newPosition), duration,
                                   [self](float value) {
                                       if (LeaderboardCompetitorElement* row = self.Get())
                                           row->WritePosition(static_cast<int>(std::lround(value)));
                                   })
                         .SetEase(Platform::Ease::Linear)
                         .SetTarget(&GetGameObject());
}

// Prepares a downward move by moveAmount and lets Update carry it out. The landing point is fixed
// here, before frame steps can add rounding errors.
void LeaderboardCompetitorElement::StartMoving(float moveAmount, float duration, float lowerBound,
                                               float upperBound) {
    Platform::RectTransform* rect = OwnRect();
    if (!rect) {
        Platform::Console::Warning(
            "LeaderboardCompetitorElement: the row has no RectTransform; it cannot scroll");
        return;
    }
    _lowerBound = lowerBound;
    _upperBound = upperBound;
    _endY = WrapIntoWindow(rect->AnchoredPosition().y - moveAmount, lowerBound, upperBound);
    if (duration <= 0.0f) {
        // Nothing to animate over: the whole way at once, wraps included.
        float y = rect->AnchoredPosition().y - moveAmount;
        // Raises SentToTop once per wrap, as the animated path does, so the frame steps the row's
        // place by the same amount either way.
        while (upperBound > lowerBound && y <= lowerBound) {
            y = upperBound - (lowerBound - y);
            SentToTop.Raise(*this);
        }
        rect->SetAnchoredPosition({rect->AnchoredPosition().x, _endY});
        StopMoving();
        return;
    }
    // Units per second; the branch above has already dealt with a duration of zero.
    _moveSpeed = moveAmount / duration;
    _targetedMoveTime = duration;
    _totalMoveTime = 0.0f;
    _moving = true;
}

void LeaderboardCompetitorElement::Update() {
    if (!_moving) return;
    Platform::RectTransform* rect = OwnRect();
    if (!rect) {
        StopMoving();
        return;
    }
    if (_totalMoveTime < _targetedMoveTime) {
        const float frameTime = Platform::Time::DeltaTime();
        float step = frameTime;
        // With a target of 1.00 s, 0.99 elapsed and a frame of 0.02, the total becomes 1.01 and
        // the step is cut to 0.01.
        _totalMoveTime += frameTime;
        // The frame that passes the target moves only up to it: the row travels the exact amount.
        if (_totalMoveTime > _targetedMoveTime) step -= _totalMoveTime - _targetedMoveTime;
        const Vec2 at = rect->AnchoredPosition();
        float y = at.y - step * _moveSpeed;
        // A loop because one long frame can carry a row through the window more than once, and
        // each pass must be reported. The overshoot is kept, so spacing between rows does not
        // change.
        while (_upperBound > _lowerBound && y <= _lowerBound) {
            y = _upperBound - (_lowerBound - y);
            // Raised before the new position is applied, so the row already has its new content
            // when it appears at the top.
            SentToTop.Raise(*this);
        }
        rect->SetAnchoredPosition({at.x, y});
        return;
    }
    // Summing frame steps drifts by a few ulps; land exactly where the motion ends.
    rect->SetAnchoredPosition({rect->AnchoredPosition().x, _endY});
    StopMoving();
}

void LeaderboardCompetitorElement::StopMoving() {
    const bool wasMoving = _moving;
    _moving = false;
    _totalMoveTime = 0.0f;
    SetElementMask(true);
    // A row the player passed without wrapping moved one place down: its text follows.
    if (wasMoving) WritePosition(_position);
}

// Stops the row's motion, count and scaling and puts it back in its resting place. Name, number
// and flag stay until FillRow writes them again.
void LeaderboardCompetitorElement::Reset() {
    _positionTween.Kill();
    _moving = false;
    _totalMoveTime = 0.0f;
    Platform::RectTransform* rect = OwnRect();
    if (rect) rect->SetAnchoredPosition(_initialAnchorPosition);
    Tweens::Kill(GetTransform());
    GetTransform().SetLocalScale(Vec3(1.0f));
}

// --- The window -----------------------------------------------------------------------------------

void LeaderboardCompetitorsFrame::Fields(Platform::FieldVisitor& f) {
    f.Field("_database", _database);
    f.Field("_competitorElements", _competitorElements);
}

float LeaderboardCompetitorsFrame::WindowHeight() const {
    return static_cast<float>(_competitorElements.size()) * OneUnitMovementAmount;
}

// Works out to one unit per place climbed: a climb of 3 moves the rows 3 units, whatever the
// number of rows. The check above keeps an empty list from dividing by zero.
float LeaderboardCompetitorsFrame::MovementAmount() const {
    if (_competitorElements.empty()) return 0.0f;
    return static_cast<float>(_progressAmount) * WindowHeight() /
           static_cast<float>(_competitorElements.size());
}

// Call before UpdateProgress: FillRow uses both values for seats and for hiding places beyond the
// league's end.
void LeaderboardCompetitorsFrame::SetLeague(int leagueIndex, int leaguePlayerCount) {
    _leagueIndex = leagueIndex;
    _leaguePlayerCount = leaguePlayerCount;
}

void LeaderboardCompetitorsFrame::SubscribeRows() {
    // UpdateProgress runs for every showing, but a second subscription would handle each wrap
    // twice.
    if (_subscribed) return;
    _subscribed = true;
    const Ref<LeaderboardCompetitorsFrame> self(this);
    for (const Ref<LeaderboardCompetitorElement>& ref : _competitorElements)
        if (LeaderboardCompetitorElement* row = ref.Get())
            row->SentToTop.Subscribe([self](LeaderboardCompetitorElement& wrapped) {
                if (LeaderboardCompetitorsFrame* frame = self.Get()) frame->OnSentToTop(wrapped);
            });
}

// Lays out the starting state and moves nothing yet. progressAmount is the number of places
// climbed, so position 12 with 3 gives a new position of 9.
void LeaderboardCompetitorsFrame::UpdateProgress(int playerCurrentPosition, float movementTime,
                                                 int progressAmount) {
    Reset();  // a showing that was never closed leaves rows where they stopped
    _playerCurrentPosition = playerCurrentPosition;
    _reorderingTime = movementTime;
    _progressAmount = progressAmount;
    _playerNewPosition = playerCurrentPosition - progressAmount;
    SetCompetitors(playerCurrentPosition, progressAmount);
}

void LeaderboardCompetitorsFrame::FillRow(LeaderboardCompetitorElement& row, int position,
                                          int playerPosition) {
    // Seats count competitors only: those below the player sit one place lower than their seat.
    const CompetitorSeat seat{_leagueIndex, position < playerPosition ? position : position - 1};
    // With the player at 5, position 4 is seat 4 and position 6 is seat 5. Without a database the
    // rows still get their numbers, and the player's row its name.
    LeaderboardDatabase* database = _database.Get();
    if (database)
        row.SetData(database->GetName(row.IsPlayer(), seat), position,
                    database->GetFlag(row.IsPlayer(), seat));
    else
        row.SetData(row.IsPlayer() ? LeaderboardDatabase::PlayerName : "", position, nullptr);
    // Near the ends of the league the window reaches places such as 0 or one past the last. Those
    // rows turn invisible, while the player's row always shows.
    row.SetContentVisible(row.IsPlayer() || (position >= 1 && position <= _leaguePlayerCount));
}

void LeaderboardCompetitorsFrame::SetCompetitors(int playerCurrentPosition, int progressAmount) {
    const int n = static_cast<int>(_competitorElements.size());
    // Cleared first, so that an empty list or a missing row leaves no stale player for
    // ReorderCompetitors to animate.
    _playerElement = {};
    if (n == 0) {
        Platform::Console::Warning(
            "LeaderboardCompetitorsFrame: '_competitorElements' is empty; no rows are shown");
        return;
    }
    if (!_database)
        Platform::Console::Warning(
            "LeaderboardCompetitorsFrame: '_database' is not set; competitors show no names");
    SubscribeRows();
    // The slot depends on where the player ends, because that row does not move. Ending at 1 or 2
    // gives index 1, ending at 3 or later gives index 2, and a small window caps it at its last
    // row.
    const int newPosition = playerCurrentPosition - progressAmount;
    // One row above the player, two when the player ends first or second... unless the window is smaller.
    _playerElementIndex = std::min(std::clamp(newPosition, 2, 3) - 1, n - 1);
    for (int r = 0; r < n; ++r) {
        LeaderboardCompetitorElement* row = _competitorElements[static_cast<size_t>(r)].Get();
        if (!row) continue;
        const bool isPlayer = r == _playerElementIndex;
        if (isPlayer) {
            _playerElement = row;
            row->GetTransform().SetAsLastSibling();  // drawn over the rows that scroll past it
        }
        // Comes before the next two calls, which both read the row's player flag.
        row->SetIsPlayer(isPlayer);
        row->SetOuterFrame(newPosition == 1);
        // Places count outward from the player's slot: at position 12 and index 2, the rows show
        // 10, 11, 12, 13 and so on.
        FillRow(*row, playerCurrentPosition + r - _playerElementIndex, playerCurrentPosition);
    }
}

// A row leaving the bottom re-enters n places higher: in a window of 5, place 13 becomes 8. The
// new player position is passed because refilled rows belong to the final order, and the seat
// shift depends on it.
void LeaderboardCompetitorsFrame::OnSentToTop(LeaderboardCompetitorElement& row) {
    const int n = static_cast<int>(_competitorElements.size());
    FillRow(row, row.Position() - n, _playerNewPosition);
}

void LeaderboardCompetitorsFrame::ReorderCompetitors(std::function<void()> onSequenceCompleted) {
    _sequence.Kill();
    LeaderboardCompetitorElement* player = _playerElement.Get();
    if (!player) {
        Platform::Console::Warning(
            "LeaderboardCompetitorsFrame: no player row is laid out; nothing to reorder");
        // Both notifications still go out, so whoever waits for the animation can carry on.
        OrderingCompleted.Raise();
        if (onSequenceCompleted) onSequenceCompleted();
        return;
    }
    const Ref<LeaderboardCompetitorsFrame> self(this);
    const Ref<LeaderboardCompetitorElement> playerRef(player);
    Platform::Transform& lifted = player->GetTransform();
    // The interval lasts as long as the scroll started by the callback before it, so the player's
    // row shrinks back once the others have had time to arrive. The whole sequence takes
    // _reorderingTime plus two scale times.
    _sequence = Tweens::NewSequence();
    _sequence
        .Append(Tweens::Scale(lifted, CompetitorElementScaleAmount, CompetitorElementScaleTime)
                    .SetEase(Platform::Ease::Linear))
        .AppendCallback([self] {
            if (LeaderboardCompetitorsFrame* frame = self.Get()) frame->StartScrolling();
        })
        .AppendInterval(_reorderingTime)
        .Append(Tweens::Scale(lifted, 1.0f, CompetitorElementScaleTime)
                    .SetEase(Platform::Ease::Linear)
                    .OnComplete([self, playerRef] {
                        if (LeaderboardCompetitorsFrame* frame = self.Get()) frame->OrderingCompleted.Raise();
                        if (LeaderboardCompetitorElement* row = playerRef.Get()) row->SetElementMask(true);
                    }));
    _sequence.SetTarget(&GetGameObject()).OnComplete([done = std::move(onSequenceCompleted)] {
        if (done) done();
    });
}

// Starts the count on the player's row and the movement on the others. ReorderCompetitors has
// checked that a player row exists, so n is not zero here.
void LeaderboardCompetitorsFrame::StartScrolling() {
    const int n = static_cast<int>(_competitorElements.size());
    const int k = _playerElementIndex;
    // Whole windows bring a row back to its own slot, so only the remainder decides whether it
    // ends up beyond the player's slot.
    const int m = _progressAmount % n;
    // The bounds lie evenly around zero, so the rows' resting places must be centred on y 0.
    const float halfWindow = WindowHeight() * 0.5f;
    if (LeaderboardCompetitorElement* player = _playerElement.Get())
        player->UpdatePosition(_playerNewPosition, _reorderingTime);
    for (int r = 0; r < n; ++r) {
        LeaderboardCompetitorElement* row = _competitorElements[static_cast<size_t>(r)].Get();
        if (!row || r == k) continue;
        // A row whose path crosses the player's slot moves one place further, skipping it.
        const int d = k - r;
        // Take 5 rows, player slot 2, climbing from 12 to 9, so m is 3. Row 0 (place 10) has d = 2
        // and 3 >= 2, so it moves 4 units to slot 4 as place 11. Row 3 (place 13) would need 2 + 5
        // - 3 = 4, so it moves 3 units, wraps into slot 1 and becomes 8.
        const int margin = (d >= 0 ? m >= d : m >= k + n - r) ? 1 : 0;
        // Must precede StartMoving, which with a zero duration raises SentToTop right away and
        // needs the shifted place.
        row->UpdatePosition(row->Position() + margin, _reorderingTime);
        row->StartMoving(MovementAmount() + static_cast<float>(margin) * OneUnitMovementAmount,
                         _reorderingTime, -halfWindow, halfWindow);
    }
}

void LeaderboardCompetitorsFrame::Reset() {
    // Stopped before the rows, so that no later step of the sequence scrolls or scales them after
    // they are reset.
    _sequence.Kill();
    for (const Ref<LeaderboardCompetitorElement>& ref : _competitorElements)
        if (LeaderboardCompetitorElement* row = ref.Get()) row->Reset();
}

}  // namespace Brawnfield
