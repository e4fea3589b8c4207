#pragma once
// Tweens: values that move from where they are to where they are told, over time, eased.
//
// Sections: settings enums · TweenControl (what every tween handle offers) · TweenHandle ·
// SequenceHandle · Tweens (making tweens, kill/complete by target, capacity, routine wait)
//
//     Tweens::Scale(popup.GetTransform(), 1.0f, 0.3f)
//         .SetEase(Ease::OutBack)
//         .OnComplete([this] { OnOpened(); });
//
//     SequenceHandle shake = Tweens::NewSequence();
//     shake.Append(Tweens::LocalMoveX(bar, -300.0f, 0.75f).SetRelative())
//          .AppendInterval(0.1f)
//          .AppendCallback([this] { SnapToLeftParent(); });
//
// Rules of the tween engine (one engine, main thread):
//  - Tweens advance once per frame in the engine's service phase (after routines, before
//    late-frame hooks), by game time, or by real time with SetIgnoreTimeScale().
//  - A tween starts at its first update after its delay: only then does it read its start
//    value from the target and call OnStart. Settings are meant to be made right after creation.
//  - A tween dies when it completes, when it is killed, or when its target is destroyed (then
//    without OnComplete). OnKill runs whenever a tween dies. A dead tween's handle reads as
//    inactive; every call on it does nothing, so keeping stale handles is safe.
//  - Callbacks may create, kill and complete any tween, their own included. A tween made
//    inside the tween phase first advances in the next frame.
//  - Tweens added to a sequence belong to it: they are driven, killed and completed through
//    the sequence. A sequence takes new members only until it starts.
//  - Pools are sized by SetCapacity; after warm-up, making and finishing tweens allocates
//    nothing, as long as captures fit in kTweenCallbackCapacity (callbacks) and
//    kTweenSetterCapacity (setters) bytes.

#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/tween/Ease.h"
#include "platform/tween/InplaceFunction.h"

namespace Platform {

// ---------------------------------------------------------------------------------------
// Settings

/// How loops after the first one play: from the start again, back and forth, or each one
/// continuing from where the previous one ended.
enum class LoopType : uint8_t { Restart, Yoyo, Incremental };

/// Fast: the shortest way to the end rotation (at most half a turn).
/// FastBeyond360: the Euler angles move linearly, so 0 → 360 turns once around.
enum class RotateMode : uint8_t { Fast, FastBeyond360 };

/// Bytes a callback's captures may take before the callback is moved to the heap.
inline constexpr size_t kTweenCallbackCapacity = 48;
/// The same for the setter of a To()/Float() tween (a lambda capturing up to three pointers).
inline constexpr size_t kTweenSetterCapacity = 24;
using TweenCallback = InplaceFunction<void(), kTweenCallbackCapacity>;

namespace detail {
struct TweenId {
    uint32_t index = 0;  // 0 is null
    uint32_t generation = 0;
};
// Setters are read every frame, so they get less room: three pointers or a member function pointer.
using ValueSetter = InplaceFunction<void(Object*, const Vec4&), kTweenSetterCapacity>;
using ValueGetter = InplaceFunction<Vec4(Object*), kTweenCallbackCapacity>;
enum class CallbackSlot : uint8_t { Start, Update, StepComplete, Complete, Kill };
enum class ValueKind : uint8_t { Float, Int, Vec2, Vec3, Vec4 };

bool IsActive(TweenId id);
bool IsPlaying(TweenId id);
void SetEase(TweenId id, Ease ease, const EaseParams* params);
void SetLoops(TweenId id, int loops, LoopType type);
void SetDelay(TweenId id, float seconds);
void SetIgnoreTimeScale(TweenId id, bool ignore);
void SetSnapping(TweenId id, bool snapping);
void SetRelative(TweenId id, bool relative);
void SetTarget(TweenId id, Handle target);
void SetFrom(TweenId id, Vec4 value, int components);
void SetCallback(TweenId id, CallbackSlot slot, TweenCallback&& callback);
void Pause(TweenId id);
void Play(TweenId id);
void Kill(TweenId id, bool complete);
void Complete(TweenId id);
float Duration(TweenId id, bool includeLoops);
float Elapsed(TweenId id, bool includeLoops);
int CompletedLoops(TweenId id);
}  // namespace detail

// ---------------------------------------------------------------------------------------
/// What every tween handle offers. A handle is 8 bytes, copied freely; zero is null and a
/// handle of a dead tween reads as inactive. The setters return the handle for chaining.
template <class Self>
class TweenControl {
public:
    /// Alive: not yet completed, killed or stopped by the loss of its target.
    bool IsActive() const { return detail::IsActive(_id); }
    /// Active and not paused (a tween waiting out its delay is playing).
    bool IsPlaying() const { return detail::IsPlaying(_id); }
    /// One loop's length, or all loops' (infinite loops: a negative value); 0 when inactive.
    float Duration(bool includeLoops = true) const { return detail::Duration(_id, includeLoops); }
    /// Time played since the tween started (delay excluded); 0 when inactive.
    float Elapsed(bool includeLoops = true) const { return detail::Elapsed(_id, includeLoops); }
    int CompletedLoops() const { return detail::CompletedLoops(_id); }

    /// The curve; sequences play their timeline linearly and ignore it (with a warning).
    Self SetEase(Ease ease) {
        detail::SetEase(_id, ease, nullptr);
        return self();
    }
    /// The curve with its overshoot (Back), amplitude (Elastic) or flash count (Flash), and period.
    Self SetEase(Ease ease, float overshootOrAmplitude, float period = 0.0f) {
        const EaseParams params{overshootOrAmplitude, period};
        detail::SetEase(_id, ease, &params);
        return self();
    }
    /// `loops` plays in all, -1 forever (not inside a sequence, where -1 becomes 1).
    Self SetLoops(int loops, LoopType type = LoopType::Restart) {
        detail::SetLoops(_id, loops, type);
        return self();
    }
    /// Waits this long before starting; inside a sequence it moves the tween's start later.
    Self SetDelay(float seconds) {
        detail::SetDelay(_id, seconds);
        return self();
    }
    /// Advances by real time, untouched by the game's time scale (pauses, slow motion).
    Self SetIgnoreTimeScale(bool ignore = true) {
        detail::SetIgnoreTimeScale(_id, ignore);
        return self();
    }
    /// Rounds every written value to whole units.
    Self SetSnapping(bool snapping = true) {
        detail::SetSnapping(_id, snapping);
        return self();
    }
    /// The end value is an offset from the start value (read when the tween starts).
    Self SetRelative(bool relative = true) {
        detail::SetRelative(_id, relative);
        return self();
    }
    /// Binds the tween to an object: it stops by itself (no OnComplete) once that object is
    /// destroyed, and Tweens::Kill(object) finds it. Transform tweens are bound already.
    Self SetTarget(const Object* target) {
        detail::SetTarget(_id, target ? target->GetHandle() : Handle{});
        return self();
    }
    Self SetTarget(const Transform& target) { return SetTarget(&target.GetGameObject()); }
    /// Starts from this value instead of the target's current one (applied when it starts).
    Self From(float value) {
        detail::SetFrom(_id, Vec4(value, 0, 0, 0), 1);
        return self();
    }
    Self From(Vec2 value) {
        detail::SetFrom(_id, Vec4(value, 0, 0), 2);
        return self();
    }
    Self From(Vec3 value) {
        detail::SetFrom(_id, Vec4(value, 0), 3);
        return self();
    }
    Self From(Vec4 value) {
        detail::SetFrom(_id, value, 4);
        return self();
    }

    /// Once, when the tween starts (after its delay).
    template <class F>
    Self OnStart(F&& f) {
        return detail::SetCallback(_id, detail::CallbackSlot::Start, TweenCallback(std::forward<F>(f))),
               self();
    }
    /// After every update that wrote a value.
    template <class F>
    Self OnUpdate(F&& f) {
        return detail::SetCallback(_id, detail::CallbackSlot::Update, TweenCallback(std::forward<F>(f))),
               self();
    }
    /// At the end of every loop played forward.
    template <class F>
    Self OnStepComplete(F&& f) {
        return detail::SetCallback(_id, detail::CallbackSlot::StepComplete,
                                   TweenCallback(std::forward<F>(f))),
               self();
    }
    /// When the last loop ends, or on Complete() / Kill(true).
    template <class F>
    Self OnComplete(F&& f) {
        return detail::SetCallback(_id, detail::CallbackSlot::Complete, TweenCallback(std::forward<F>(f))),
               self();
    }
    /// When the tween dies for any reason (after OnComplete when it completed).
    template <class F>
    Self OnKill(F&& f) {
        return detail::SetCallback(_id, detail::CallbackSlot::Kill, TweenCallback(std::forward<F>(f))),
               self();
    }

    void Pause() { detail::Pause(_id); }
    void Play() { detail::Play(_id); }
    /// Stops the tween; with `complete` it first jumps to its end and calls OnComplete.
    void Kill(bool complete = false) { detail::Kill(_id, complete); }
    /// Jumps to the end (skipping any delay), calls OnComplete and dies. An endlessly looping
    /// tween ends at its end value.
    void Complete() { detail::Complete(_id); }

    friend bool operator==(const TweenControl& a, const TweenControl& b) {
        return a._id.index == b._id.index && a._id.generation == b._id.generation;
    }
    detail::TweenId Id() const { return _id; }

protected:
    TweenControl() = default;
    explicit TweenControl(detail::TweenId id) : _id(id) {}
    Self self() const { return static_cast<const Self&>(*this); }
    detail::TweenId _id;
};

class TweenHandle : public TweenControl<TweenHandle> {
public:
    TweenHandle() = default;
    explicit TweenHandle(detail::TweenId id) : TweenControl(id) {}
};

class SequenceHandle;
namespace detail {
enum class InsertMode : uint8_t { Append, Join, Insert, Prepend };
void SequenceInsert(TweenId sequence, float at, TweenId tween, InsertMode mode);
void SequenceInterval(TweenId sequence, float seconds, bool prepend);
void SequenceCallback(TweenId sequence, float at, bool append, TweenCallback&& callback);
}  // namespace detail

/// A timeline of tweens, intervals and callbacks that plays as one tween.
class SequenceHandle : public TweenControl<SequenceHandle> {
public:
    SequenceHandle() = default;
    explicit SequenceHandle(detail::TweenId id) : TweenControl(id) {}
    operator TweenHandle() const { return TweenHandle(_id); }

    /// Adds `tween` at the end of the timeline (after its own delay, if it has one).
    SequenceHandle Append(TweenHandle tween) {
        detail::SequenceInsert(_id, 0.0f, tween.Id(), detail::InsertMode::Append);
        return *this;
    }
    /// Starts `tween` together with the member added last.
    SequenceHandle Join(TweenHandle tween) {
        detail::SequenceInsert(_id, 0.0f, tween.Id(), detail::InsertMode::Join);
        return *this;
    }
    /// Starts `tween` at `seconds` into the timeline; may overlap other members.
    SequenceHandle Insert(float seconds, TweenHandle tween) {
        detail::SequenceInsert(_id, seconds, tween.Id(), detail::InsertMode::Insert);
        return *this;
    }
    /// Puts `tween` at the start, moving every other member later by its length.
    SequenceHandle Prepend(TweenHandle tween) {
        detail::SequenceInsert(_id, 0.0f, tween.Id(), detail::InsertMode::Prepend);
        return *this;
    }
    /// Adds empty time at the end.
    SequenceHandle AppendInterval(float seconds) {
        detail::SequenceInterval(_id, seconds, false);
        return *this;
    }
    /// Adds empty time at the start, moving every member later.
    SequenceHandle PrependInterval(float seconds) {
        detail::SequenceInterval(_id, seconds, true);
        return *this;
    }
    /// Calls `f` when the timeline reaches its present end (playing forward).
    template <class F>
    SequenceHandle AppendCallback(F&& f) {
        detail::SequenceCallback(_id, 0.0f, true, TweenCallback(std::forward<F>(f)));
        return *this;
    }
    /// Calls `f` when the timeline reaches `seconds` (playing forward).
    template <class F>
    SequenceHandle InsertCallback(float seconds, F&& f) {
        detail::SequenceCallback(_id, seconds, false, TweenCallback(std::forward<F>(f)));
        return *this;
    }
};

// ---------------------------------------------------------------------------------------
namespace detail {
struct PunchParams {
    Vec3 punch;
    int vibrato;
    float elasticity;
};
enum class TransformProperty : uint8_t { Position, LocalPosition, LocalScale, Rotation, LocalRotation };
TweenId MakeTransformTween(Transform& transform, TransformProperty property, uint8_t axisMask, Vec3 end,
                           float duration);
TweenId MakeRotationTween(Transform& transform, bool local, Vec3 eulerEnd, Quat quatEnd, bool useQuat,
                          RotateMode mode, float duration);
TweenId MakeJumpTween(Transform& transform, bool local, Vec3 end, float height, int jumps, float duration);
TweenId MakePunchTween(Transform& transform, TransformProperty property, const PunchParams& punch,
                       float duration);
TweenId MakePathTween(Transform& transform, bool local, std::span<const Vec3> waypoints, float duration);
TweenId MakeValueTween(ValueKind kind, Handle target, ValueGetter&& getter, ValueSetter&& setter, Vec4 end,
                       float duration, bool needsGetter);
TweenId MakeAlphaTween(Handle target, ValueGetter&& getter, ValueSetter&& setter, float alpha,
                       float duration);
TweenId MakeDelayedCall(float delay, TweenCallback&& callback, bool ignoreTimeScale);
TweenId MakeSequence();

template <class T>
constexpr bool IsTweenValue = std::is_same_v<T, float> || std::is_same_v<T, int> || std::is_same_v<T, Vec2> ||
                              std::is_same_v<T, Vec3> || std::is_same_v<T, Vec4>;
template <class T>
constexpr ValueKind KindOf() {
    if constexpr (std::is_same_v<T, float>)
        return ValueKind::Float;
    else if constexpr (std::is_same_v<T, int>)
        return ValueKind::Int;
    else if constexpr (std::is_same_v<T, Vec2>)
        return ValueKind::Vec2;
    else if constexpr (std::is_same_v<T, Vec3>)
        return ValueKind::Vec3;
    else
        return ValueKind::Vec4;
}
template <class T>
Vec4 ToVec4(const T& v) {
    if constexpr (std::is_same_v<T, float>)
        return Vec4(v, 0, 0, 0);
    else if constexpr (std::is_same_v<T, int>)
        return Vec4(static_cast<float>(v), 0, 0, 0);
    else if constexpr (std::is_same_v<T, Vec2>)
        return Vec4(v, 0, 0);
    else if constexpr (std::is_same_v<T, Vec3>)
        return Vec4(v, 0);
    else
        return v;
}
template <class T>
T FromVec4(const Vec4& v) {
    if constexpr (std::is_same_v<T, float>)
        return v.x;
    else if constexpr (std::is_same_v<T, int>)
        return static_cast<int>(std::lround(v.x));
    else if constexpr (std::is_same_v<T, Vec2>)
        return Vec2(v);
    else if constexpr (std::is_same_v<T, Vec3>)
        return Vec3(v);
    else
        return v;
}
}  // namespace detail

namespace Tweens {

// --- Transforms (bound to the transform's object) ------------------------------------------
/// World position.
inline TweenHandle Move(Transform& t, Vec3 end, float duration) {
    return TweenHandle(detail::MakeTransformTween(t, detail::TransformProperty::Position, 7, end, duration));
}
/// One world axis; the other axes stay free for other tweens.
inline TweenHandle MoveX(Transform& t, float x, float d) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::Position, 1, Vec3(x, 0, 0), d));
}
inline TweenHandle MoveY(Transform& t, float y, float d) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::Position, 2, Vec3(0, y, 0), d));
}
inline TweenHandle MoveZ(Transform& t, float z, float d) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::Position, 4, Vec3(0, 0, z), d));
}
inline TweenHandle LocalMove(Transform& t, Vec3 end, float duration) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::LocalPosition, 7, end, duration));
}
inline TweenHandle LocalMoveX(Transform& t, float x, float d) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::LocalPosition, 1, Vec3(x, 0, 0), d));
}
inline TweenHandle LocalMoveY(Transform& t, float y, float d) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::LocalPosition, 2, Vec3(0, y, 0), d));
}
inline TweenHandle LocalMoveZ(Transform& t, float z, float d) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::LocalPosition, 4, Vec3(0, 0, z), d));
}
/// Local scale.
inline TweenHandle Scale(Transform& t, Vec3 end, float duration) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::LocalScale, 7, end, duration));
}
/// Uniform local scale.
inline TweenHandle Scale(Transform& t, float end, float duration) { return Scale(t, Vec3(end), duration); }
inline TweenHandle ScaleX(Transform& t, float x, float d) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::LocalScale, 1, Vec3(x, 0, 0), d));
}
inline TweenHandle ScaleY(Transform& t, float y, float d) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::LocalScale, 2, Vec3(0, y, 0), d));
}
inline TweenHandle ScaleZ(Transform& t, float z, float d) {
    return TweenHandle(
        detail::MakeTransformTween(t, detail::TransformProperty::LocalScale, 4, Vec3(0, 0, z), d));
}
/// World rotation to Euler angles in degrees.
inline TweenHandle Rotate(Transform& t, Vec3 euler, float duration, RotateMode mode = RotateMode::Fast) {
    return TweenHandle(detail::MakeRotationTween(t, false, euler, QuatIdentity, false, mode, duration));
}
inline TweenHandle LocalRotate(Transform& t, Vec3 euler, float duration, RotateMode mode = RotateMode::Fast) {
    return TweenHandle(detail::MakeRotationTween(t, true, euler, QuatIdentity, false, mode, duration));
}
inline TweenHandle RotateQuaternion(Transform& t, Quat end, float duration) {
    return TweenHandle(detail::MakeRotationTween(t, false, Vec3(0), end, true, RotateMode::Fast, duration));
}
inline TweenHandle LocalRotateQuaternion(Transform& t, Quat end, float duration) {
    return TweenHandle(detail::MakeRotationTween(t, true, Vec3(0), end, true, RotateMode::Fast, duration));
}
/// `jumps` arcs to the world position `end`, each rising `height` above the line from the
/// start to the end; lands on `end` when the tween completes.
inline TweenHandle Jump(Transform& t, Vec3 end, float height, int jumps, float duration) {
    return TweenHandle(detail::MakeJumpTween(t, false, end, height, jumps, duration));
}
inline TweenHandle LocalJump(Transform& t, Vec3 end, float height, int jumps, float duration) {
    return TweenHandle(detail::MakeJumpTween(t, true, end, height, jumps, duration));
}
/// Knocks the local position by `punch` and springs back to where it was: `vibrato`
/// oscillations per second, `elasticity` 0..1 for how far the swings pass behind the start.
inline TweenHandle PunchPosition(Transform& t, Vec3 punch, float duration, int vibrato = 10,
                                 float elasticity = 1.0f) {
    return TweenHandle(detail::MakePunchTween(t, detail::TransformProperty::LocalPosition,
                                              {punch, vibrato, elasticity}, duration));
}
/// A punch of the world position.
inline TweenHandle PunchWorldPosition(Transform& t, Vec3 punch, float duration, int vibrato = 10,
                                      float elasticity = 1.0f) {
    return TweenHandle(detail::MakePunchTween(t, detail::TransformProperty::Position,
                                              {punch, vibrato, elasticity}, duration));
}
inline TweenHandle PunchScale(Transform& t, Vec3 punch, float duration, int vibrato = 10,
                              float elasticity = 1.0f) {
    return TweenHandle(detail::MakePunchTween(t, detail::TransformProperty::LocalScale,
                                              {punch, vibrato, elasticity}, duration));
}
/// A punch of the local Euler angles (degrees).
inline TweenHandle PunchRotation(Transform& t, Vec3 punch, float duration, int vibrato = 10,
                                 float elasticity = 1.0f) {
    return TweenHandle(detail::MakePunchTween(t, detail::TransformProperty::LocalRotation,
                                              {punch, vibrato, elasticity}, duration));
}
/// Along straight segments from the current world position through `waypoints`, at an even
/// speed (the ease shapes the progress along the whole path). Copies the points.
inline TweenHandle Path(Transform& t, std::span<const Vec3> waypoints, float duration) {
    return TweenHandle(detail::MakePathTween(t, false, waypoints, duration));
}
inline TweenHandle LocalPath(Transform& t, std::span<const Vec3> waypoints, float duration) {
    return TweenHandle(detail::MakePathTween(t, true, waypoints, duration));
}

// --- Any value through a getter and a setter ----------------------------------------------
/// Tweens a float, int, Vec2, Vec3 or Color/Vec4 from `getter()` (read when the tween starts)
/// to `end`, writing it with `setter(value)`. Bind a target with SetTarget() when the
/// callables reach into an object that can be destroyed.
template <class G, class S, class E>
requires std::is_invocable_v<G&> TweenHandle To(G getter, S setter, E end, float duration) {
    using V = std::decay_t<std::invoke_result_t<G&>>;
    static_assert(detail::IsTweenValue<V>, "tweened values are float, int, Vec2, Vec3 or Vec4/Color");
    static_assert(std::is_invocable_v<S&, V>, "the setter must take the getter's value type");
    detail::ValueGetter get;
    detail::ValueSetter set;
    if (!IsEmptyCallable(getter))
        get = [g = std::move(getter)](Object*) mutable { return detail::ToVec4<V>(g()); };
    if (!IsEmptyCallable(setter))
        set = [s = std::move(setter)](Object*, const Vec4& v) mutable { s(detail::FromVec4<V>(v)); };
    return TweenHandle(detail::MakeValueTween(detail::KindOf<V>(), Handle{}, std::move(get), std::move(set),
                                              detail::ToVec4<V>(static_cast<V>(end)), duration, true));
}

/// Tweens a property of `target` through accessors that take the target: member functions,
/// e.g. `Tweens::To(image, &Image::FillAmount, &Image::SetFillAmount, 0.5f, 0.1f)`, or lambdas
/// `[](RectTransform& r) {...}`, `[](RectTransform& r, float y) {...}`. The tween is bound to
/// `target` and never touches it after it has been destroyed.
template <class T, class G, class S, class E>
requires std::is_base_of_v<Object, T> && std::is_invocable_v<G&, T&> TweenHandle To(T& target, G getter,
                                                                                    S setter, E end,
                                                                                    float duration) {
    using V = std::decay_t<std::invoke_result_t<G&, T&>>;
    static_assert(detail::IsTweenValue<V>, "tweened values are float, int, Vec2, Vec3 or Vec4/Color");
    static_assert(std::is_invocable_v<S&, T&, V>,
                  "the setter must take the target and the getter's value type");
    return TweenHandle(
        detail::MakeValueTween(detail::KindOf<V>(), target.GetHandle(),
                               detail::ValueGetter([g = std::move(getter)](Object* o) mutable {
                                   return detail::ToVec4<V>(std::invoke(g, *static_cast<T*>(o)));
                               }),
                               detail::ValueSetter([s = std::move(setter)](Object* o, const Vec4& v) mutable {
                                   std::invoke(s, *static_cast<T*>(o), detail::FromVec4<V>(v));
                               }),
                               detail::ToVec4<V>(static_cast<V>(end)), duration, true));
}

/// Tweens only the alpha of a colour (red, green and blue are read back on every update, so
/// another tween may change them meanwhile).
template <class G, class S>
TweenHandle ToAlpha(G getter, S setter, float alpha, float duration) {
    detail::ValueGetter get;
    detail::ValueSetter set;
    if (!IsEmptyCallable(getter)) get = [g = std::move(getter)](Object*) mutable { return Vec4(g()); };
    if (!IsEmptyCallable(setter))
        set = [s = std::move(setter)](Object*, const Vec4& v) mutable { s(Color(v)); };
    return TweenHandle(detail::MakeAlphaTween(Handle{}, std::move(get), std::move(set), alpha, duration));
}
/// ToAlpha through accessors of `target` (bound to it), e.g. &Image::Color and &Image::SetColor.
template <class T, class G, class S>
requires std::is_base_of_v<Object, T> && std::is_invocable_v<G&, T&> TweenHandle ToAlpha(T& target, G getter,
                                                                                         S setter,
                                                                                         float alpha,
                                                                                         float duration) {
    return TweenHandle(detail::MakeAlphaTween(
        target.GetHandle(), detail::ValueGetter([g = std::move(getter)](Object* o) mutable {
            return Vec4(std::invoke(g, *static_cast<T*>(o)));
        }),
        detail::ValueSetter([s = std::move(setter)](Object* o, const Vec4& v) mutable {
            std::invoke(s, *static_cast<T*>(o), Color(v));
        }),
        alpha, duration));
}

/// A value from `from` to `to`, handed to `onValue` on every update (nothing is read back).
template <class F>
TweenHandle Float(float from, float to, float duration, F onValue) {
    detail::ValueSetter set;
    if (!IsEmptyCallable(onValue)) set = [f = std::move(onValue)](Object*, const Vec4& v) mutable { f(v.x); };
    return TweenHandle(detail::MakeValueTween(detail::ValueKind::Float, Handle{}, detail::ValueGetter(),
                                              std::move(set), Vec4(to, 0, 0, 0), duration, false))
        .From(from);
}

/// Calls `callback` after `delay` seconds; by default real seconds, untouched by the time scale.
template <class F>
TweenHandle DelayedCall(float delay, F callback, bool ignoreTimeScale = true) {
    return TweenHandle(detail::MakeDelayedCall(delay, TweenCallback(std::move(callback)), ignoreTimeScale));
}

/// An empty sequence; fill it before the next frame's tween update, when it starts.
inline SequenceHandle NewSequence() { return SequenceHandle(detail::MakeSequence()); }

// --- By target ------------------------------------------------------------------------------
/// Kills the tweens bound to `target` (members of sequences excepted); returns how many.
int Kill(const Object* target, bool complete = false);
inline int Kill(const Transform& target, bool complete = false) {
    return Kill(&target.GetGameObject(), complete);
}
/// Completes the tweens bound to `target`; returns how many.
int Complete(const Object* target);
inline int Complete(const Transform& target) { return Complete(&target.GetGameObject()); }
/// Whether a live tween is bound to `target`.
bool IsTweening(const Object* target);
inline bool IsTweening(const Transform& target) { return IsTweening(&target.GetGameObject()); }
/// Kills every tween and sequence.
int KillAll(bool complete = false);

// --- Engine-wide settings and figures ---------------------------------------------------------
/// Preallocates room for this many tweens and sequences alive at once. Exceeding it still
/// works (the pool grows, with one warning) but allocates.
void SetCapacity(int tweens, int sequences);
/// The ease of tweens that are not given one (OutQuad to begin with).
void SetDefaultEase(Ease ease);
Ease DefaultEase();
/// Live tweens and sequences (sequence members included).
int ActiveCount();
/// Slots the pool holds now (grows past the capacity only when more tweens live at once).
int PoolSize();

/// For routines: `WaitInstruction died = Tweens::WaitForKill(tween); co_yield died;` resumes once the tween
/// has died (completed or killed).
WaitInstruction WaitForKill(TweenHandle tween);

}  // namespace Tweens
}  // namespace Platform
