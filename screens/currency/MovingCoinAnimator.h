#pragma once
// The coin flight of the game-over panel: a burst of coin images springs out from the
// reward, then each coin flies to the currency display.
//
// Coin i starts 0.05 s × (i + 1) after Move, bursts to a random point within 150 units
// (0.5 s), waits 0.2 s and flies to the target (1 s, in-sine), all in game time. Every
// flight takes equally long, so the first coin of the list arrives first.

#include <functional>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"

namespace Platform {
class RectTransform;
}

namespace Brawnfield {

class MovingCoinAnimator : public Platform::Component {
public:
    /// Runs one flight. `onFirstCoinCollected` runs when the first coin of the list arrives,
    /// `onLastCoinCollected` when the last one does (one coin runs both, first then last).
    /// A flight already under way is stopped and its callbacks dropped. Without coins both
    /// callbacks run at once (with a warning), so the payout never waits forever.
    void Move(std::function<void()> onFirstCoinCollected, std::function<void()> onLastCoinCollected);

    /// Where the next burst starts (the animator moves there on Move).
    void SetInitialTransform(Platform::RectTransform* rect);
    /// Moves the target transform to the world position of `transform`.
    void SetTargetPosition(const Platform::Transform& transform);
    bool HasTargetPosition() const { return static_cast<bool>(_targetPosition); }
    /// The flight time: 0 until the first coin has burst, then 1.
    float GetDuration() const { return _duration; }

    void Fields(Platform::FieldVisitor& f) override;
    /// Hides every coin.
    void Start() override;

private:
    void Launch(Platform::GameObject& coin, float delay, bool first, bool last, unsigned flight);
    void Arrive(Platform::GameObject& coin, bool first, bool last, unsigned flight);

    std::vector<Platform::Ref<Platform::GameObject>> _coins;
    Platform::Ref<Platform::GameObject> _targetPosition;
    float _duration = 0.0f;
    Platform::Ref<Platform::RectTransform> _initialTransform;
    Platform::Vec3 _targetPositionOffset{0.0f};
    std::function<void()> _onFirstCoinCollected, _onLastCoinCollected;
    unsigned _flight = 0;  // tells the coins of a stopped flight from the running one
};

}  // namespace Brawnfield
