#pragma once
// One door of a door set, and the multiplier gates of the sector ends.
//
// A door is a trigger (the stack items spend themselves on it) with a world-space label: the
// part's icon and name on a translucent panel of the part's colour, a per-cent text and a
// bar. While enabled it follows the level player's Upgraded: for its own part the text reads
// "%" and the level in per cent of _maxTriggerCount, and the bar eases there in 0.1 s.

#include <memory>
#include <string>
#include <vector>

#include "gameplay/player/BodyType.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Image;
class Material;
class MeshRenderer;
class Sprite;
class Text;
class TextMesh;
}  // namespace Platform

namespace Brawnfield {

class DoorController;

class DoorBehaviour : public Platform::Component {
public:
    static constexpr float BackgroundAlpha = 120.0f / 255.0f;
    static constexpr float BarAlpha = 160.0f / 255.0f;
    static constexpr float BarSeconds = 0.1f;

    /// Sets the door's part and look; the label shows the player's present level of it.
    void Initialize(BodyType type, std::shared_ptr<Platform::Sprite> icon, const std::string& explanation,
                    Platform::Color bgColor);
    /// The player's Upgraded: for this door's part, the text and the bar follow `current`.
    void OnBodyUpgraded(BodyType type, float current);

    BodyType GetBodyType() const { return _targetBodyType; }
    /// The door set this door belongs to (found in the parents when it wakes). Transient.
    DoorController* DoorsControl() const;
    int MaxTriggerCount() const { return _maxTriggerCount; }
    /// The per-cent text for a level ("%30" at level 3 of 10).
    std::string PercentText(float current) const;

    Platform::Image* FillImage() const;
    Platform::Image* Background() const;
    Platform::Image* Icon() const;
    Platform::Text* NameText() const;
    Platform::Text* PercentTextElement() const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void ShowLevel(float current, bool animate);

    Platform::Ref<Platform::Image> _fillImage, _background, _icon;
    Platform::Ref<Platform::Text> _name, _percentText;
    Platform::Ref<DoorController> _doorController;
    BodyType _targetBodyType = BodyType::Head;
    int _maxTriggerCount = 10;
    UpgradedSubscription _upgraded;
    Platform::TweenHandle _barTween;
};

/// A multiplier gate: a frame with two swinging leaves and a sign reading "X" and its number.
class GateBehaviour : public Platform::Component {
public:
    /// The sign reads "X" + `number`; the frame and the sign take one of _colors at random.
    void Initialize(int number);
    /// The leaves swing open (left to -90°, right to +90° about y) over _time, with the gate's
    /// sound (a semitone higher for each gate number, up to an octave).
    void OpenDoors();
    /// The leaves swing shut.
    void CloseDoors();

    Platform::GameObject* LeftDoor() const { return _leftDoor.Get(); }
    Platform::GameObject* RightDoor() const { return _rightDoor.Get(); }
    float SwingTime() const { return _time; }
    Platform::TextMesh* Sign() const;

    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void Swing(float leftYaw, float rightYaw);

    Platform::Ref<Platform::GameObject> _leftDoor, _rightDoor;
    float _time = 1.0f;
    int _number = 1;
    Platform::Ref<Platform::TextMesh> _textMesh;
    std::vector<std::shared_ptr<Platform::Material>> _colors;
    Platform::Ref<Platform::MeshRenderer> _frame, _scoreSign;
};

}  // namespace Brawnfield
