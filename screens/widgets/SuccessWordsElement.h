#pragma once
// A praise word ("Great", "Perfect", ...) that pops up, stays a second and shrinks away.
// Shooting a word while one is shown replaces it and starts the animation over.

#include <functional>
#include <string>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Text;
}

namespace Brawnfield {

class SuccessWordsElement : public Platform::Component {
public:
    static constexpr float GrowTime = 0.5f;
    static constexpr float StayTime = 1.0f;
    static constexpr float ShrinkTime = 0.5f;

    /// Writes a random word and animates it: grows in 0.5 s (`onStart` when growing starts),
    /// stays 1 s, shrinks in 0.5 s (`onComplete`, then the word hides). Game time.
    void ShootRandomWord(std::function<void()> onStart = {}, std::function<void()> onComplete = {});
    /// The words it picks from.
    const std::vector<std::string>& Words() const { return _words; }
    /// Whether a word is on screen.
    bool IsShowing() const;

    void Start() override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void Hide();

    Platform::Ref<Platform::Text> _text;
    const std::vector<std::string> _words{"Great", "Excellent", "Perfect", "Amazing", "VeryGood"};
    Platform::TweenHandle _tween;
    bool _warnedNoText = false;
};

}  // namespace Brawnfield
