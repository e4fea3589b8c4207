#pragma once
// Tutorials: an animated hand over the game screen, with a line of text, that shows the
// player what to do until the player does it. TutorialController runs at most one view at a
// time; the views are TapTutorial, HoldTutorial and DragTutorial (each on its own overlay
// object, hidden while idle).
//
// A view's wait for the player's action runs on the routine service and is tested once per
// frame, so a tutorial ends (hides, completes its hand tweens, calls back) at most one frame
// after OnFinish().

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "foundation/SingletonBehaviour.h"
#include "foundation/utils/SerializableDictionary.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Text;
}

namespace Brawnfield {

enum class TutorialType { Tap = 0, Drag = 1, Hold = 2 };
std::span<const Platform::EnumName> EnumNames(TutorialType);
/// "Tap", "Drag", "Hold", or the number for other values.
std::string TutorialTypeName(TutorialType type);

// ---------------------------------------------------------------------------------------
/// Base of the tutorial views; its object is the overlay.
class TutorialBase : public Platform::Component {
public:
    /// The hand graphic.
    Platform::Ref<Platform::GameObject> HandImage;
    /// The instruction line.
    Platform::Ref<Platform::Text> Text;
    /// Speed given to the last Animate (the kinds pass 1 and use theirs for the hand).
    float SpeedMultiplier = 1.0f;
    /// The player has done what was asked.
    bool IsClicked = false;

    /// Shows the overlay (and `text` unless empty) and waits until IsClicked; then hides it,
    /// completes the hand's tweens and calls `onComplete`.
    virtual void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier);
    /// Marks the tutorial done; the wait notices it on the next frame.
    virtual void OnFinish();

    void Fields(Platform::FieldVisitor& f) override;

protected:
    /// 1 / speedMultiplier, or 1 (with a warning) for a speed that is not a positive number.
    float StepDuration(float speedMultiplier) const;
};

/// A pulsing hand; ends at the first touch anywhere.
class TapTutorial : public TutorialBase {
public:
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    void Fields(Platform::FieldVisitor& f) override;
    void OnDestroy() override;

private:
    void OnPointerDown();
    Platform::Vec3 _initialScale{1.0f};
    Platform::Subscription _pointerDown;
};

/// A hand pressing a pulsing spot; ends at the first touch anywhere.
class HoldTutorial : public TutorialBase {
public:
    /// The pulsing spot under the finger.
    Platform::Ref<Platform::GameObject> HoldPoint;

    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    void Fields(Platform::FieldVisitor& f) override;
    void OnDestroy() override;

private:
    void OnPointerDown();
    Platform::Vec3 _initialScale{1.0f};
    Platform::SequenceHandle _sequence;
    Platform::Subscription _pointerDown;
};

/// A hand moving along a path of points; ends at the first drag that passes the input
/// start threshold (a mere touch does not end it).
class DragTutorial : public TutorialBase {
public:
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    void Fields(Platform::FieldVisitor& f) override;
    void OnDestroy() override;

private:
    void OnDragBegin();
    std::vector<Platform::Ref<Platform::GameObject>> _pathTransforms;
    Platform::Subscription _dragBegin;
};

// ---------------------------------------------------------------------------------------
using TutorialDictionary = ZephyrUtils::SerializableDictionary<TutorialType, Platform::Ref<TutorialBase>>;

class TutorialController : public ZephyrUtils::SingletonBehaviour<TutorialController> {
public:
    /// Runs the view of `type`. Refused (one error line) while another runs or when there is
    /// no view of that type; `onComplete` then never runs.
    void Play(TutorialType type, std::function<void()> onComplete, const std::string& text,
              float speedMultiplier);
    /// Ends the running tutorial; a warning when none runs.
    void StopActiveTutorial();
    /// The running view, or null. Transient.
    TutorialBase* ActiveTutorial() const { return _activeTutorial.Get(); }

    void Fields(Platform::FieldVisitor& f) override;

protected:
    void OnSetUp() override {}

private:
    TutorialDictionary _tutorialDictionary;
    Platform::Ref<TutorialBase> _activeTutorial;
};

// ---------------------------------------------------------------------------------------
/// A screen-recording aid: draws one of several pointer graphics at the mouse in place of
/// the system cursor. K and L pick the previous and next graphic; Space switches between the
/// custom pointer and the system cursor.
class FakeCursor : public Platform::Component {
public:
    int CurrentCursor() const { return currentCursor; }
    bool CustomPointerShown() const { return _enabled; }

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void ShowCurrent();
    void HideAll();

    std::vector<Platform::Ref<Platform::GameObject>> _cursors;
    int currentCursor = 0;
    bool _enabled = false;
};

}  // namespace Brawnfield
