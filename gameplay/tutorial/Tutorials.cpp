/*
 * Shows the player animated hints one at a time and, separately, swaps the system cursor for a
 * drawn one. TutorialController::Play finds a view and calls its Animate; each kind first runs
 * TutorialBase::Animate, which shows the overlay and sets up a polled wait, then subscribes to an
 * input event and starts endless hand tweens. The input handler does no cleanup of the overlay
 * itself: it sets IsClicked through OnFinish, and the wait then hides the view and runs the
 * callbacks. FakeCursor shares no state with the tutorials.
 */
#include "gameplay/tutorial/Tutorials.h"

#include <cmath>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/input/InputController.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"

namespace Brawnfield {

using Platform::Ease;
using Platform::GameObject;
using Platform::LoopType;
using Platform::Ref;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

// The unnamed parameter only selects the overload. The numbers must match the enum's values, since
// the lookup below compares them; the array is static, so the returned span stays valid.
std::span<const Platform::EnumName> EnumNames(TutorialType) {
    static constexpr Platform::EnumName names[] = {{"Tap", 0}, {"Drag", 1}, {"Hold", 2}};
    return names;
}

// Searches the table by number: Drag is 1 and gives "Drag", while a cast value such as 7 matches
// no entry and gives "7".
std::string TutorialTypeName(TutorialType type) {
    for (const Platform::EnumName& n : EnumNames(type))
        if (n.value == static_cast<int>(type)) return n.name;
    return std::to_string(static_cast<int>(type));
}

namespace {
// Tap and Hold ask this before subscribing to touches. Without an InputController the view still
// shows, but then only an OnFinish from elsewhere, such as StopActiveTutorial, ends it.
bool InputControllerExists() {
    return Platform::Engine::Get().FindObjectOfType<InputController>(true) != nullptr;
}
}  // namespace

// --- TutorialBase ------------------------------------------------------------------------------

void TutorialBase::Fields(Platform::FieldVisitor& f) {
    f.Field("HandImage", HandImage);
    f.Field("Text", Text);
}

// The result multiplies tween times: speed 2 gives 0.5, so a 0.6 step takes 0.3.
float TutorialBase::StepDuration(float speedMultiplier) const {
    // NaN would pass the comparison with zero, so the finite test is needed as well; together they
    // also rule out a division by zero.
    if (!std::isfinite(speedMultiplier) || speedMultiplier <= 0.0f) {
        Platform::Console::Warning("Tutorial '" + GetGameObject().Name() + "': speed multiplier " +
                                   std::to_string(speedMultiplier) + " is not a positive number; using 1");
        return 1.0f;
    }
    return 1.0f / speedMultiplier;
}

void TutorialBase::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    // Views are reused, so this must be cleared before the wait is set up; a true left from the
    // last run would end the new one straight away.
    IsClicked = false;
    GetGameObject().SetActive(true);
    SpeedMultiplier = speedMultiplier;
    // An empty text leaves the line as it was, including words from an earlier run.
    if (!text.empty()) {
        if (Platform::Text* line = Text.Get())
            line->SetText(text);
        else
            Platform::Console::Warning("Tutorial '" + GetGameObject().Name() +
                                       "' has no text element for \"" + text + "\"");
    }
    // The wait can outlive the view, so it holds a Ref rather than a bare pointer. A destroyed
    // view also satisfies the condition, which lets the callback run instead of waiting forever.
    const Ref<TutorialBase> self(this);
    ZephyrCoroutine::CoroutineController::DoAfterCondition(
        [self] { return !self.IsAlive() || self->IsClicked; },
        [self, onComplete = std::move(onComplete)] {
            // Only the view's own cleanup is skipped when it is gone or going; onComplete still
            // runs, so the controller can free its slot.
            if (TutorialBase* view = self.Get(); view && !view->IsDestroying()) {
                view->GetGameObject().SetActive(false);
                // The hand tweens loop without end, so they must be stopped here.
                if (GameObject* hand = view->HandImage.Get()) Tweens::Kill(hand, true);
            }
            if (onComplete) onComplete();
        });
}

void TutorialBase::OnFinish() { IsClicked = true; }

// --- TapTutorial -------------------------------------------------------------------------------

void TapTutorial::Fields(Platform::FieldVisitor& f) {
    TutorialBase::Fields(f);
    f.Field("_initialScale", _initialScale);
}

void TapTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    // The base call comes first: it activates the overlay and sets up the wait, so the early
    // return below still leaves a tutorial that can finish.
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    const float d = StepDuration(speedMultiplier);
    GameObject* hand = HandImage.Get();
    // The pulse target is computed from the current scale, so that scale is restored first. From 1
    // the hand shrinks to 0.8; a replay starting at 0.8 would otherwise shrink to 0.64.
    if (hand) hand->GetTransform().SetLocalScale(_initialScale);
    if (InputControllerExists())
        _pointerDown = Platform::Subscription(InputController::PointerDown(),
                                              [this](Platform::Vec2) { OnPointerDown(); });
    if (!hand) {
        Platform::Console::Warning("Tap tutorial '" + GetGameObject().Name() + "' has no hand image");
        return;
    }
    // Yoyo plays the step forwards and then backwards, so a full pulse takes twice 0.6 * d: 1.2 at
    // speed 1, 0.6 at speed 2.
    Tweens::Scale(hand->GetTransform(), hand->GetTransform().LocalScale() * 0.8f, 0.6f * d)
        .SetEase(Ease::Linear)
        .SetLoops(-1, LoopType::Yoyo);
}

// Drops the subscription first, so later touches do not reach a tutorial that is already done.
void TapTutorial::OnPointerDown() {
    _pointerDown.Reset();
    OnFinish();
    if (GameObject* hand = HandImage.Get()) hand->GetTransform().SetLocalScale(_initialScale);
}

// The handler captures a bare this, so the subscription must not outlive the component.
void TapTutorial::OnDestroy() { _pointerDown.Reset(); }

// --- HoldTutorial ------------------------------------------------------------------------------

void HoldTutorial::Fields(Platform::FieldVisitor& f) {
    TutorialBase::Fields(f);
    f.Field("holdPoint", HoldPoint);
    f.Field("_initialScale", _initialScale);
}

void HoldTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    const float d = StepDuration(speedMultiplier);
    GameObject* hand = HandImage.Get();
    if (hand) hand->GetTransform().SetLocalScale(_initialScale);
    if (InputControllerExists())
        _pointerDown = Platform::Subscription(InputController::PointerDown(),
                                              [this](Platform::Vec2) { OnPointerDown(); });
    // As in TapTutorial, the wait and the touch subscription already exist, so a view lacking a
    // graphic still ends at a touch.
    GameObject* point = HoldPoint.Get();
    if (!hand || !point) {
        Platform::Console::Warning("Hold tutorial '" + GetGameObject().Name() +
                                   "' needs a hand image and a hold point");
        return;
    }
    // Ends the sequence of an earlier run, so that two loops never drive the same transforms.
    _sequence.Kill();
    _sequence = Tweens::NewSequence();
    // The hand shrinks, the point grows, then both return together through Join. The 0.5 delay is
    // not scaled by d: at speed 2 the moves take 0.45, 0.45 and 0.3, but the pause stays 0.5. The
    // point's sizes come from the same _initialScale as the hand's.
    _sequence
        .Append(Tweens::Scale(hand->GetTransform(), _initialScale * 0.9f, 0.9f * d).SetEase(Ease::Linear))
        .Append(Tweens::Scale(point->GetTransform(), _initialScale * 1.5f, 0.9f * d).SetEase(Ease::Linear))
        .Append(
            Tweens::Scale(hand->GetTransform(), _initialScale, 0.6f * d).SetEase(Ease::Linear).SetDelay(0.5f))
        .Join(Tweens::Scale(point->GetTransform(), _initialScale, 0.6f * d)
                  .SetEase(Ease::Linear)
                  .SetDelay(0.5f));
    // Bound to the hand, so the end of the tutorial completes it with the hand's other tweens.
    _sequence.SetLoops(-1, LoopType::Restart).SetTarget(hand);
}

void HoldTutorial::OnPointerDown() {
    _pointerDown.Reset();
    OnFinish();
    if (GameObject* hand = HandImage.Get()) hand->GetTransform().SetLocalScale(_initialScale);
}

// The base wait skips the tween cleanup for a destroyed view, so the endless sequence is killed
// here.
void HoldTutorial::OnDestroy() {
    _pointerDown.Reset();
    _sequence.Kill();
}

// --- DragTutorial ------------------------------------------------------------------------------

void DragTutorial::Fields(Platform::FieldVisitor& f) {
    TutorialBase::Fields(f);
    f.Field("_pathTransforms", _pathTransforms);
}

void DragTutorial::Animate(std::function<void()> onComplete, const std::string& text,
                           float /*the hand keeps its pace*/) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    _dragBegin = Platform::Subscription(InputController::DragBegin(), [this](Vec3) { OnDragBegin(); });
    GameObject* hand = HandImage.Get();
    std::vector<Vec3> path;
    // The overlay was hidden until now: lay it out so the points stand where they are drawn.
    Platform::UiSystem::Get().Layout();
    // Dead references are skipped and the rest keep their order in the list, which is the order
    // the hand visits them.
    for (const auto& point : _pathTransforms)
        if (GameObject* p = point.Get()) path.push_back(p->GetTransform().Position());
    if (!hand || path.empty()) {
        Platform::Console::Warning("Drag tutorial '" + GetGameObject().Name() +
                                   "' needs a hand image and at least one path point");
        return;
    }
    // Starts the hand on the first point, whatever place the previous run left it in.
    hand->GetTransform().SetPosition(path.front());
    Tweens::Path(hand->GetTransform(), path, 1.0f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Restart);
}

void DragTutorial::OnDragBegin() {
    _dragBegin.Reset();
    OnFinish();
}

void DragTutorial::OnDestroy() { _dragBegin.Reset(); }

// --- TutorialController ------------------------------------------------------------------------

void TutorialController::Fields(Platform::FieldVisitor& f) {
    f.Field("_tutorialDictionary", _tutorialDictionary);
}

void TutorialController::Play(TutorialType type, std::function<void()> onComplete, const std::string& text,
                              float speedMultiplier) {
    if (_activeTutorial.IsAlive()) {
        Platform::Console::Error("There is a tutorial which is currently running!");
        return;
    }
    Ref<TutorialBase> view;
    // A missing entry and an entry whose view is gone are treated alike.
    if (!_tutorialDictionary.TryGetValue(type, view) || !view.IsAlive()) {
        Platform::Console::Error("There is not a tutorial with type: " + TutorialTypeName(type));
        return;
    }
    // Set before Animate, so the reset in the completion callback always comes after it.
    _activeTutorial = view;
    const Ref<TutorialController> self(this);
    view->Animate(
        [self, onComplete = std::move(onComplete)] {
            // The slot is freed before the caller's callback, so onComplete may itself call Play,
            // for example to follow Tap with Drag.
            if (TutorialController* controller = self.Get()) controller->_activeTutorial.Reset();
            if (onComplete) onComplete();
        },
        text, speedMultiplier);
}

// Ends by the same path as the player's action, so onComplete runs too. The slot stays taken until
// the wait notices, so a Play directly after this call is still refused.
void TutorialController::StopActiveTutorial() {
    if (TutorialBase* active = _activeTutorial.Get(); active && !active->IsDestroying()) {
        active->OnFinish();
        return;
    }
    Platform::Console::Warning("There is not an active tutorial!");
}

// --- FakeCursor --------------------------------------------------------------------------------

void FakeCursor::Fields(Platform::FieldVisitor& f) {
    f.Field("_cursors", _cursors);
    f.Field("currentCursor", currentCursor);
}

void FakeCursor::HideAll() {
    for (const auto& cursor : _cursors)
        if (GameObject* c = cursor.Get()) c->SetActive(false);
}

void FakeCursor::ShowCurrent() {
    HideAll();
    if (_cursors.empty()) return;
    // The index is a serialized field and may not fit the list: with 3 graphics, 5 falls back to
    // 0.
    if (currentCursor < 0 || currentCursor >= static_cast<int>(_cursors.size())) {
        Platform::Console::Warning("FakeCursor: cursor " + std::to_string(currentCursor) +
                                   " does not exist; showing 0");
        currentCursor = 0;
    }
    if (GameObject* c = _cursors[static_cast<size_t>(currentCursor)].Get()) c->SetActive(true);
}

// Each enable returns to the custom pointer, even if Space had switched to the system cursor
// before.
void FakeCursor::OnEnable() {
    Platform::Input::SetCursorVisible(false);
    if (_cursors.empty())
        Platform::Console::Warning("FakeCursor on '" + GetGameObject().Name() + "' has no cursor graphics");
    ShowCurrent();
    _enabled = true;
}

// Without this the system cursor would stay hidden once the component is off.
void FakeCursor::OnDisable() { Platform::Input::SetCursorVisible(true); }

void FakeCursor::Update() {
    const Platform::Vec2 mouse = Platform::Input::MousePosition();
    // Only x and y follow the mouse; z is kept, so the pointer holds its depth.
    GetTransform().SetPosition(Vec3(mouse.x, mouse.y, GetTransform().Position().z));
    const int count = static_cast<int>(_cursors.size());
    if (count > 0 && Platform::Input::GetKeyDown(Platform::KeyCode::K)) {
        // Wraps at both ends: with 3 graphics, K goes from 0 to 2, and L below goes from 2 to 0.
        // The count check above keeps an empty list from giving -1.
        currentCursor = currentCursor - 1 < 0 ? count - 1 : currentCursor - 1;
        ShowCurrent();
    }
    if (count > 0 && Platform::Input::GetKeyDown(Platform::KeyCode::L)) {
        currentCursor = currentCursor + 1 >= count ? 0 : currentCursor + 1;
        ShowCurrent();
    }
    // Works without graphics too, as it then only switches the system cursor, whose visibility is
    // the opposite of _enabled.
    if (Platform::Input::GetKeyDown(Platform::KeyCode::Space)) {
        _enabled = !_enabled;
        Platform::Input::SetCursorVisible(!_enabled);
        if (_enabled)
            ShowCurrent();
        else
            HideAll();
    }
}

}  // namespace Brawnfield
