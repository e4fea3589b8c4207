#pragma once
// The league table as the game-over panel drives it. The table itself (its rows, leagues
// and animations) derives from this; until a scene carries one, the game-over panel shows
// its emoji instead.

#include <functional>

#include "platform/core/GameObject.h"

namespace Brawnfield {

class LeaderboardTableElement : public Platform::Component {
public:
    /// On the panel's first showing.
    virtual void Initialize() = 0;
    /// On every showing, while the panel is being prepared.
    virtual void UpdateLeaderboard() = 0;
    /// After the panel's top area has dropped; `onUpdateAnimationComplete` runs when the
    /// animation is over (at once when there is nothing to animate).
    virtual void PlayUpdateAnimation(std::function<void()> onUpdateAnimationComplete) = 0;
    /// When the panel closes: every row back to where it started.
    virtual void Reset() = 0;
};

}  // namespace Brawnfield
