/*
 * Drives the labels of body-part doors and the swinging leaves of multiplier gates. Initialize
 * gives a door its part and look and draws the present level at once; while enabled, the door also
 * listens to the level player's upgrades and eases its bar for those of its own part. Both paths
 * end in ShowLevel, which keeps text and bar in step. A gate needs its number before it opens,
 * since the pitch of its sound is worked out from it.
 */
#include "gameplay/doors/DoorBehaviour.h"

#include <algorithm>
#include <cmath>

#include "foundation/utils/InvariantText.h"
#include "gameplay/doors/DoorController.h"
#include "gameplay/feedback/GameSounds.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "platform/core/Console.h"
#include "platform/core/Random.h"
#include "platform/render/Material.h"
#include "platform/render/Renderers.h"
#include "platform/render/Texture.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"

namespace Brawnfield {

using Platform::Color;
using Platform::Image;
using Platform::Ref;
namespace Tweens = Platform::Tweens;

namespace {
PlayerUpgradeBehaviour* LevelPlayersBody() {
    BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    PlayerBehaviour* player = level ? level->Player.Get() : nullptr;
    return player ? player->Upgrade.Get() : nullptr;
}
}  // namespace

// --- DoorBehaviour -----------------------------------------------------------------------------

void DoorBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_fillImage", _fillImage);
    f.Field("_background", _background);
    f.Field("_icon", _icon);
    f.Field("_name", _name);
    f.Field("_percentText", _percentText);
    f.Field("_maxTriggerCount", _maxTriggerCount);
    // The value is the divisor for both the text and the bar, so zero must not get past loading.
    // Nothing is checked while writing.
    if (!f.Writing() && _maxTriggerCount < 1) f.Fail("\"_maxTriggerCount\" must be at least 1");
}

Image* DoorBehaviour::FillImage() const { return _fillImage.Get(); }
Image* DoorBehaviour::Background() const { return _background.Get(); }
Image* DoorBehaviour::Icon() const { return _icon.Get(); }
Platform::Text* DoorBehaviour::NameText() const { return _name.Get(); }
Platform::Text* DoorBehaviour::PercentTextElement() const { return _percentText.Get(); }
DoorController* DoorBehaviour::DoorsControl() const { return _doorController.Get(); }

void DoorBehaviour::Awake() {
    _doorController = GetGameObject().GetComponentInParent<DoorController>();
    if (!_doorController)
        Platform::Console::Warning(
            "Door '" + GetGameObject().Name() +
            "' is not inside a DoorController: spending its last item removes nothing");
}

void DoorBehaviour::OnEnable() {
    PlayerUpgradeBehaviour* body = LevelPlayersBody();
    if (!body) {
        Platform::Console::Warning("Door '" + GetGameObject().Name() +
                                   "' woke without a level player to follow; its bar stays as it is");
        return;
    }
    // The handler captures this, so the subscription must not outlive the door; OnDisable drops
    // it.
    _upgraded =
        UpgradedSubscription(*body, [this](BodyType type, float current) { OnBodyUpgraded(type, current); });
}

void DoorBehaviour::OnDisable() { _upgraded.Reset(); }

void DoorBehaviour::OnDestroy() { _barTween.Kill(); }

void DoorBehaviour::Initialize(BodyType type, std::shared_ptr<Platform::Sprite> icon,
                               const std::string& explanation, Color bgColor) {
    _targetBodyType = type;
    if (Image* image = _icon.Get()) image->SetSprite(std::move(icon));
    if (Platform::Text* name = _name.Get()) name->SetText(explanation);
    if (Image* background = _background.Get())
        background->SetColor(Color(bgColor.r, bgColor.g, bgColor.b, BackgroundAlpha));
    // The alpha of bgColor is ignored here and for the background; the class's own constants set
    // how far each shows through.
    if (Image* fill = _fillImage.Get()) fill->SetColor(Color(bgColor.r, bgColor.g, bgColor.b, BarAlpha));
    // A set met later in the level shows the level reached so far, not an empty bar.
    const PlayerUpgradeBehaviour* body = LevelPlayersBody();
    ShowLevel(body ? static_cast<float>(body->Level(type)) : 0.0f, false);
}

std::string DoorBehaviour::PercentText(float current) const {
    // Scaled before the division, so whole levels give whole per cents (3 / 10 × 100 is
    // 30.000002 in floats).
    return "%" +
           ZephyrUtils::InvariantText::FormatFloat(current * 100.0f / static_cast<float>(_maxTriggerCount));
}

void DoorBehaviour::OnBodyUpgraded(BodyType type, float current) {
    if (type != _targetBodyType) return;
    ShowLevel(current, true);
}

void DoorBehaviour::ShowLevel(float current, bool animate) {
    if (Platform::Text* text = _percentText.Get()) text->SetText(PercentText(current));
    Image* fill = _fillImage.Get();
    if (!fill) return;
    // Stops a running ease before a new value is set; otherwise the older tween would go on
    // writing the fill and pull the bar back towards the old level.
    _barTween.Kill();
    Tweens::Kill(fill);
    // Level 3 with a maximum of 10 gives 0.3. A level above the maximum gives more than 1, as no
    // clamp is applied here.
    const float amount = current / static_cast<float>(_maxTriggerCount);
    if (!animate) {
        fill->SetFillAmount(amount);
        return;
    }
    _barTween = Tweens::To(*fill, &Image::FillAmount, &Image::SetFillAmount, amount, BarSeconds);
}

// --- GateBehaviour -----------------------------------------------------------------------------

void GateBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_leftDoor", _leftDoor);
    f.Field("_rightDoor", _rightDoor);
    f.Field("_time", _time);
    f.Field("_textMesh", _textMesh);
    f.Field("_colors", _colors);
    f.Field("_frame", _frame);
    f.Field("_scoreSign", _scoreSign);
}

Platform::TextMesh* GateBehaviour::Sign() const { return _textMesh.Get(); }

void GateBehaviour::Initialize(int number) {
    _number = number;
    if (Platform::TextMesh* sign = _textMesh.Get()) sign->SetText("X" + std::to_string(number));
    if (_colors.empty()) return;
    // One draw serves both meshes, so the frame and its sign match.
    const auto& material =
        _colors[static_cast<size_t>(Platform::Random::Range(0, static_cast<int>(_colors.size())))];
    if (Platform::MeshRenderer* frame = _frame.Get()) frame->SetSharedMaterial(material);
    if (Platform::MeshRenderer* sign = _scoreSign.Get()) sign->SetSharedMaterial(material);
}

// Turns the left leaf and starts the right one from the left tween's start callback, so the two
// set off together. The yaws are target angles, not amounts to turn by, which is why closing
// passes zero for both.
void GateBehaviour::Swing(float leftYaw, float rightYaw) {
    Platform::GameObject* left = _leftDoor.Get();
    Platform::GameObject* right = _rightDoor.Get();
    // The callback runs later, so it holds a Ref and looks the leaf up again; a right leaf
    // destroyed in between is skipped.
    const Ref<Platform::GameObject> rightRef(right);
    const float duration = _time;
    auto swingRight = [rightRef, rightYaw, duration] {
        if (Platform::GameObject* r = rightRef.Get())
            Tweens::LocalRotate(r->GetTransform(), {0.0f, rightYaw, 0.0f}, duration);
    };
    // With no left leaf there is no tween to hang the callback on, so the right one is turned
    // directly.
    if (!left) {
        swingRight();
        return;
    }
    Tweens::LocalRotate(left->GetTransform(), {0.0f, leftYaw, 0.0f}, duration).OnStart(swingRight);
}

void GateBehaviour::OpenDoors() {
    // Twelve semitones make an octave, a doubling of pitch. Gate 1 gives 2^0 = 1, gate 4 gives
    // 2^(3/12), about 1.19, and gate 13 gives 2; higher numbers stay at 2 and numbers below 1
    // count as 1.
    GameSounds::Play(Cue::FinaleGate, std::exp2(static_cast<float>(std::clamp(_number - 1, 0, 12)) / 12.0f));
    Swing(-90.0f, 90.0f);
}
void GateBehaviour::CloseDoors() { Swing(0.0f, 0.0f); }

void GateBehaviour::OnDestroy() {
    // The tweens run on the leaves' transforms, not on the gate's own, so they are ended leaf by
    // leaf.
    if (Platform::GameObject* left = _leftDoor.Get()) Tweens::Kill(left->GetTransform());
    if (Platform::GameObject* right = _rightDoor.Get()) Tweens::Kill(right->GetTransform());
}

}  // namespace Brawnfield
