// The handle operations and tween factories of Tween.h, over the pools of TweenService.

#include "platform/tween/Tween.h"

#include <cmath>
#include <memory>
#include <string>

#include "platform/core/Console.h"
#include "platform/core/Format.h"
#include "platform/tween/TweenService.h"
#include "platform/tween/detail/TweenSlot.h"

namespace Platform {

namespace {

using Slot = TweenService::Slot;

// std::isfinite is false for NaN as well as for both infinities, so one test covers every value
// that would spoil the interpolation arithmetic. The vector overloads fail as soon as one
// component does.
bool Finite(float v) { return std::isfinite(v); }
bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(Vec4 v) { return Finite(Vec3(v)) && std::isfinite(v.w); }

std::string Text(float v) { return detail::ToText(v); }

// Zero passes without a warning, because a tween of no length is legal. A negative, NaN or
// infinite length becomes 0, so -1 gives a tween that completes at once. The factories that take a
// duration store it through here, which is why later code can assume a finite length of at least
// 0.
float ValidDuration(float duration) {
    if (Finite(duration) && duration >= 0.0f) return duration;
    Console::Warning("Tweens: duration " + Text(duration) +
                     " is not a valid length; the tween completes at once");
    return 0.0f;
}

// Turns an id into its slot, or null when there is no service or the id no longer names a live
// tween. The handle operations below start with this lookup, and that is what makes calls on stale
// handles do nothing. Don't hold the returned pointer across an Allocate(): the pool may grow and
// move its slots.
Slot* Live(detail::TweenId id) {
    TweenService* svc = TweenService::TryGet();
    return svc ? svc->Find(id) : nullptr;
}

// A fresh slot for a transform tween bound to the transform's object; null when that object
// is on its way out.
Slot* NewTransformSlot(Transform& t, detail::TweenId& id, const char* what) {
    // The check for a dying object comes before Allocate(), so a refused tween takes no slot. In
    // that case `id` is left untouched, and the callers return a null id of their own.
    GameObject& go = t.GetGameObject();
    if (go.IsDestroying()) {
        Console::Warning(
            Format("Tweens::{0}: \"{1}\" is being destroyed; no tween is made", what, go.Name()));
        return nullptr;
    }
    TweenService& svc = TweenService::Get();
    id = svc.Allocate();
    Slot& s = svc.At(id.index);
    // The object is remembered by handle, not by pointer. This binding is what the by-target calls
    // at the end of the file search for.
    s.target = go.GetHandle();
    return &s;
}

// Translates the property enum of the public header into the one stored in slots. The switch has
// no default on purpose of coverage: the return after it serves just values outside the enum.
TweenProp PropOf(detail::TransformProperty p) {
    switch (p) {
        case detail::TransformProperty::Position:
            return TweenProp::Position;
        case detail::TransformProperty::LocalPosition:
            return TweenProp::LocalPosition;
        case detail::TransformProperty::LocalScale:
            return TweenProp::LocalScale;
        case detail::TransformProperty::Rotation:
            return TweenProp::Rotation;
        case detail::TransformProperty::LocalRotation:
            return TweenProp::LocalRotation;
    }
    return TweenProp::Position;
}

// Gives the name of the public function family for warnings. Single-axis calls share it, so a bad
// MoveX is reported as "Tweens::Move".
const char* NameOf(detail::TransformProperty p) {
    switch (p) {
        case detail::TransformProperty::Position:
            return "Move";
        case detail::TransformProperty::LocalPosition:
            return "LocalMove";
        case detail::TransformProperty::LocalScale:
            return "Scale";
        case detail::TransformProperty::Rotation:
            return "Rotate";
        case detail::TransformProperty::LocalRotation:
            return "LocalRotate";
    }
    return "Tween";
}

// Polls a tween for a waiting routine. It keeps the id alone, so it neither keeps the tween alive
// nor holds a slot pointer that could go stale. A paused tween is still active and keeps the
// routine waiting.
class TweenWait final : public WaitSource {
public:
    explicit TweenWait(detail::TweenId id) : _id(id) {}
    bool IsDone() const override { return !detail::IsActive(_id); }

private:
    detail::TweenId _id;
};

}  // namespace

namespace detail {

// --- Handle operations ---------------------------------------------------------------------

bool IsActive(TweenId id) { return Live(id) != nullptr; }

// For a member, climbs the parent links to the outermost sequence and returns that one's flag.
// With a tween inside B and B inside A, the answer is A's, since Pause and Play refuse members and
// their own flags say nothing.
bool IsPlaying(TweenId id) {
    const Slot* s = Live(id);
    if (!s) return false;
    // A sequence member plays while its sequence does.
    TweenService& svc = TweenService::Get();
    while (s->isChild) s = &svc.At(s->extra->parent);
    return s->playing;
}

// Null `params` means the curve's own defaults. Sequences are turned away before anything is
// written.
void SetEase(TweenId id, Ease ease, const EaseParams* params) {
    Slot* s = Live(id);
    if (!s) return;
    if (s->kind == TweenKind::Sequence) {
        Console::Warning("Tweens: a sequence plays its timeline linearly; ease the tweens inside it instead");
        return;
    }
    // Unset is resolved here, once, so a later SetDefaultEase() does not change this tween. The
    // defaults are then looked up for the resolved curve, not for Unset.
    s->ease = ease == Ease::Unset ? TweenService::Get().DefaultEase() : ease;
    EaseParams p = params ? *params : DefaultEaseParams(s->ease);
    if (!Finite(p.overshootOrAmplitude) || !Finite(p.period)) {
        Console::Warning(std::string("Tweens: ease parameters of ") + EaseName(s->ease) +
                         " must be numbers; using its defaults");
        // One bad number discards both parameters, so a given overshoot is never paired with a
        // default period that was not meant for it.
        p = DefaultEaseParams(s->ease);
    }
    s->easeParams = p;
}

// Normalises the count before storing it: -2 and 0 both become 1, while -1 stays as the mark for
// endless. Zero is changed without a warning.
void SetLoops(TweenId id, int loops, LoopType type) {
    Slot* s = Live(id);
    if (!s) return;
    if (loops < -1) {
        Console::Warning(
            Format("Tweens: {0} loops is not valid (use -1 for endless loops); playing once", loops));
        loops = 1;
    }
    if (loops == 0) loops = 1;
    // Insert() has already used this tween's loop count to work out the sequence's length.
    // Changing it now would leave the timeline out of step with its member.
    if (s->isChild) {
        Console::Warning("Tweens: set loops before adding a tween to a sequence");
        return;
    }
    // With no length, an endless tween would finish loop after loop without any time passing.
    // Sequences are exempt because a new one has length 0 until members are added, and
    // SetLoops(-1) may well be called before that.
    if (loops < 0 && s->kind != TweenKind::Sequence && s->duration <= 0.0f) {
        Console::Warning("Tweens: a tween of no length cannot loop forever; it plays once");
        loops = 1;
    }
    if (type == LoopType::Incremental && s->kind == TweenKind::Sequence) {
        Console::Warning("Tweens: sequences loop by restarting or by yoyo, not incrementally; restarting");
        type = LoopType::Restart;
    }
    s->loops = loops;
    s->loopType = type;
}

// An invalid delay is first reduced to 0, then the state of the tween is checked, so a bad value
// on a member gives two warnings. Members are refused because Insert() has already folded their
// delay into their place on the timeline.
void SetDelay(TweenId id, float seconds) {
    Slot* s = Live(id);
    if (!s) return;
    if (!Finite(seconds) || seconds < 0.0f) {
        Console::Warning("Tweens: delay " + Text(seconds) + " is not valid; no delay");
        seconds = 0.0f;
    }
    if (s->isChild || s->started) {
        Console::Warning("Tweens: set a delay before the tween starts and before adding it to a sequence");
        return;
    }
    s->extra->delay = seconds;
    // Must agree with the delay just stored: 0 counts as already waited out, 0.5 leaves the wait
    // to be done.
    s->delayDone = seconds <= 0.0f;
}

void SetIgnoreTimeScale(TweenId id, bool ignore) {
    if (Slot* s = Live(id)) s->ignoreTimeScale = ignore;
}

void SetSnapping(TweenId id, bool snapping) {
    if (Slot* s = Live(id)) s->snapping = snapping;
}

// The flag decides how the end value is read when the tween starts, so setting it afterwards would
// come too late.
void SetRelative(TweenId id, bool relative) {
    Slot* s = Live(id);
    if (!s) return;
    if (s->started) {
        Console::Warning("Tweens: SetRelative must come before the tween starts");
        return;
    }
    s->relative = relative;
}

// Meant for setter tweens, whose target is optional. An empty handle, which is what
// SetTarget(nullptr) passes, leaves the tween unbound.
void SetTarget(TweenId id, Handle target) {
    Slot* s = Live(id);
    if (!s) return;
    if (s->prop != TweenProp::Setter) {
        Console::Warning("Tweens: a transform tween is bound to its own object already");
        return;
    }
    s->target = target;
}

// A refused value leaves any earlier start value in place. Tweens::Float depends on this call: it
// has no getter, so its `from` arrives here right after the tween is made.
void SetFrom(TweenId id, Vec4 value, int components) {
    Slot* s = Live(id);
    if (!s) return;
    if (!Finite(value)) {
        Console::Warning("Tweens: a start value must be a number; starting from the current value");
        return;
    }
    if (s->started || s->kind != TweenKind::Value) {
        Console::Warning("Tweens: From applies to value tweens that have not started yet");
        return;
    }
    s->start = value;
    // Records how many components the caller gave, 1 for a float up to 4 for a Vec4, since the
    // unused ones are padded with zeros and could not be told from real zeros.
    s->fromComponents = static_cast<uint8_t>(components);
}

// Each event holds one callback, so a second OnComplete replaces the first, and an empty callable
// clears the entry.
void SetCallback(TweenId id, CallbackSlot slot, TweenCallback&& callback) {
    Slot* s = Live(id);
    if (!s) return;
    const int i = static_cast<int>(slot);
    // The mask mirrors which entries are filled: Complete is 3, so it sets bit value 8. It has to
    // be updated before the move below, because moving from `callback` leaves it empty and the
    // test would then clear the bit.
    if (callback)
        s->callbackMask = static_cast<uint8_t>(s->callbackMask | (1u << i));
    else
        s->callbackMask = static_cast<uint8_t>(s->callbackMask & ~(1u << i));
    s->extra->callbacks[i] = std::move(callback);
}

// Members have no clock of their own to stop, so the call is refused with a hint and not passed on
// to the sequence.
void Pause(TweenId id) {
    Slot* s = Live(id);
    if (!s) return;
    if (s->isChild) {
        Console::Warning("Tweens: this tween belongs to a sequence; pause the sequence instead");
        return;
    }
    s->playing = false;
}

void Play(TweenId id) {
    Slot* s = Live(id);
    if (!s) return;
    if (s->isChild) {
        Console::Warning("Tweens: this tween belongs to a sequence; play the sequence instead");
        return;
    }
    s->playing = true;
}

void Kill(TweenId id, bool complete) {
    if (TweenService* svc = TweenService::TryGet()) svc->Kill(id, complete);
}

// Shares the path of Kill(true), so completing by hand and killing with completion cannot drift
// apart.
void Complete(TweenId id) { Kill(id, true); }

// Three loops of 0.5 s give 1.5. Endless tweens report -1, so callers must test for a negative
// value before doing sums with the result. The delay is not counted.
float Duration(TweenId id, bool includeLoops) {
    const Slot* s = Live(id);
    if (!s) return 0.0f;
    if (!includeLoops) return s->duration;
    return s->loops < 0 ? -1.0f : s->duration * static_cast<float>(s->loops);
}

float Elapsed(TweenId id, bool includeLoops) {
    const Slot* s = Live(id);
    if (!s) return 0.0f;
    if (!includeLoops) return static_cast<float>(s->position);
    // The sum is formed in double and narrowed at the end, which keeps small steps from being lost
    // after many loops. Two finished loops of 0.5 s and a position of 0.2 give 1.2.
    return static_cast<float>(s->completedLoops * static_cast<double>(s->duration) + s->position);
}

int CompletedLoops(TweenId id) {
    const Slot* s = Live(id);
    return s ? s->completedLoops : 0;
}

void SequenceInsert(TweenId sequence, float at, TweenId tween, InsertMode mode) {
    if (TweenService* svc = TweenService::TryGet()) svc->Insert(sequence, at, tween, mode);
}

void SequenceInterval(TweenId sequence, float seconds, bool prepend) {
    if (TweenService* svc = TweenService::TryGet()) svc->Interval(sequence, seconds, prepend);
}

void SequenceCallback(TweenId sequence, float at, bool append, TweenCallback&& callback) {
    if (TweenService* svc = TweenService::TryGet())
        svc->AddCallback(sequence, at, append, std::move(callback));
}

// --- Factories ---------------------------------------------------------------------------------

TweenId MakeTransformTween(Transform& t, TransformProperty property, uint8_t axisMask, Vec3 end,
                           float duration) {
    TweenId id;
    Slot* s = NewTransformSlot(t, id, NameOf(property));
    // The null id gives the caller a handle on which chained settings do nothing.
    if (!s) return {};
    s->kind = TweenKind::Value;
    s->plugin = TweenPlugin::Value;
    s->prop = PropOf(property);
    s->valueKind = ValueKind::Vec3;
    // One bit per axis: 1 is x, 2 is y, 4 is z, and 7 is all three. MoveY passes 2 with an end of
    // (0, y, 0), so the zeros in the other components are filler, not destinations.
    s->axisMask = axisMask;
    s->duration = ValidDuration(duration);
    if (!Finite(end)) {
        Console::Warning(Format("Tweens::{0}: the end value of \"{1}\" is not a number; it stays where it is",
                                NameOf(property), t.GetGameObject().Name()));
        // The tween is still made, so its handle, duration and callbacks exist and code waiting
        // for its completion is not left without a tween.
        s->hold = true;
    }
    s->extra->end = Vec4(end, 0.0f);
    return id;
}

// Chooses between two ways of turning. Quaternion ends and RotateMode::Fast go to Slerp.
// FastBeyond360 keeps the raw Euler angles, because as a quaternion 360 degrees is the same
// orientation as 0 and the full turn would be lost.
TweenId MakeRotationTween(Transform& t, bool local, Vec3 eulerEnd, Quat quatEnd, bool useQuat,
                          RotateMode mode, float duration) {
    TweenId id;
    Slot* s = NewTransformSlot(t, id, local ? "LocalRotate" : "Rotate");
    if (!s) return {};
    s->kind = TweenKind::Value;
    s->prop = local ? TweenProp::LocalRotation : TweenProp::Rotation;
    s->duration = ValidDuration(duration);
    // Packs the quaternion into a Vec4 just to reuse the component check.
    const bool valid = useQuat ? Finite(Vec4(quatEnd.x, quatEnd.y, quatEnd.z, quatEnd.w)) : Finite(eulerEnd);
    if (!valid) {
        Console::Warning(
            Format("Tweens::Rotate: the end rotation of \"{0}\" is not a number; it stays as it is",
                   t.GetGameObject().Name()));
        s->hold = true;
    }
    if (useQuat || mode == RotateMode::Fast) {
        s->plugin = TweenPlugin::Slerp;
        // Callers may pass a quaternion of any length, so it is brought to unit length for the
        // slerp. An invalid end is replaced by the identity, so no NaN is stored.
        const Quat q = useQuat ? (valid ? glm::normalize(quatEnd) : QuatIdentity)
                               : QuatFromEuler(valid ? eulerEnd : Vec3(0));
        // The components are packed as x, y, z, w. Whoever rebuilds the quaternion must remember
        // that glm's four-value constructor takes w first by default.
        s->extra->end = Vec4(q.x, q.y, q.z, q.w);
    } else {
        s->plugin = TweenPlugin::Euler;
        s->extra->end = Vec4(valid ? eulerEnd : Vec3(0), 0.0f);
    }
    return id;
}

TweenId MakeJumpTween(Transform& t, bool local, Vec3 end, float height, int jumps, float duration) {
    TweenId id;
    Slot* s = NewTransformSlot(t, id, local ? "LocalJump" : "Jump");
    if (!s) return {};
    s->kind = TweenKind::Value;
    s->plugin = TweenPlugin::Jump;
    s->prop = local ? TweenProp::LocalPosition : TweenProp::Position;
    s->duration = ValidDuration(duration);
    if (!Finite(end)) {
        Console::Warning(
            Format("Tweens::Jump: the landing point of \"{0}\" is not a number; it jumps in place",
                   t.GetGameObject().Name()));
        // Unlike a plain move, a jump with a bad landing point still has its arcs to play, so the
        // end is also zeroed to keep NaN out of the slot.
        s->hold = true;
        end = Vec3(0.0f);
    }
    if (!Finite(height)) {
        Console::Warning("Tweens::Jump: jump height " + Text(height) + " is not a number; using 0");
        height = 0.0f;
    }
    // Zero and negative counts both become one arc, so later code can rely on a count of at least
    // 1.
    if (jumps < 1) {
        Console::Warning(Format("Tweens::Jump: {0} jumps is not valid; making one", jumps));
        jumps = 1;
    }
    s->extra->end = Vec4(end, 0.0f);
    s->extra->jumpHeight = height;
    s->extra->jumps = jumps;
    return id;
}

// The vector stored as `end` is a knock away from the start, not a destination. That is why a bad
// one becomes zero and needs no hold flag: a punch of nothing leaves the object in place.
TweenId MakePunchTween(Transform& t, TransformProperty property, const PunchParams& punch, float duration) {
    TweenId id;
    Slot* s = NewTransformSlot(t, id, "Punch");
    if (!s) return {};
    s->kind = TweenKind::Value;
    s->plugin = TweenPlugin::Punch;
    s->prop = PropOf(property);
    s->duration = ValidDuration(duration);
    Vec3 p = punch.punch;
    if (!Finite(p)) {
        Console::Warning(Format("Tweens::Punch: the punch of \"{0}\" is not a number; it stays where it is",
                                t.GetGameObject().Name()));
        p = Vec3(0.0f);
    }
    int vibrato = punch.vibrato;
    if (vibrato < 0) {
        Console::Warning(Format("Tweens::Punch: vibrato {0} is not valid; using 0", vibrato));
        vibrato = 0;
    }
    float elasticity = punch.elasticity;
    // Written as a negated range so that NaN, which fails both comparisons, also lands in this
    // branch.
    if (!(elasticity >= 0.0f && elasticity <= 1.0f)) {
        Console::Warning("Tweens::Punch: elasticity " + Text(elasticity) + " is outside 0..1; clamped");
        // -0.5 becomes 0 and 1.5 becomes 1. NaN and the infinities have no nearest sensible value
        // here and take 1, the default of the public punch functions.
        elasticity = Finite(elasticity) ? (elasticity < 0.0f ? 0.0f : 1.0f) : 1.0f;
    }
    s->extra->end = Vec4(p, 0.0f);
    s->extra->vibrato = vibrato;
    s->extra->elasticity = elasticity;
    return id;
}

TweenId MakePathTween(Transform& t, bool local, std::span<const Vec3> waypoints, float duration) {
    TweenId id;
    Slot* s = NewTransformSlot(t, id, local ? "LocalPath" : "Path");
    if (!s) return {};
    TweenService& svc = TweenService::Get();
    s->kind = TweenKind::Value;
    s->plugin = TweenPlugin::Path;
    s->prop = local ? TweenProp::LocalPosition : TweenProp::Position;
    s->duration = ValidDuration(duration);
    s->extra->path = svc.AcquirePath();
    auto& points = svc.PathAt(s->extra->path).points;
    // Path buffers are pooled, so this one may still hold the points of an earlier path. Clearing
    // a vector keeps its memory, which lets a reused buffer be refilled without allocating.
    points.clear();
    // Entry 0 is a placeholder that keeps its place for the start, so the waypoints begin at index
    // 1.
    points.push_back(Vec3(0.0f));  // the start, read when the tween starts
    size_t rejected = 0;
    // Bad points are dropped and counted, and the rest keep their order. Three waypoints with one
    // NaN leave three entries: the placeholder and two points.
    for (const Vec3& p : waypoints) {
        if (Finite(p))
            points.push_back(p);
        else
            ++rejected;
    }
    if (waypoints.empty())
        Console::Warning(
            Format("Tweens::Path: no waypoints for \"{0}\"; it stays where it is", t.GetGameObject().Name()));
    else if (rejected > 0)
        Console::Warning(Format("Tweens::Path: {0} waypoints of \"{1}\" are not numbers and were left out",
                                rejected, t.GetGameObject().Name()));
    return id;
}

TweenId MakeValueTween(ValueKind kind, Handle target, ValueGetter&& getter, ValueSetter&& setter, Vec4 end,
                       float duration, bool needsGetter) {
    // All refusals come before Allocate(), so none of them takes a slot. A missing getter is
    // acceptable just when the caller says so, as Tweens::Float does because it supplies its own
    // start.
    if (!setter || (needsGetter && !getter)) {
        Console::Warning("Tweens::To: the getter or setter is empty; no tween is made");
        return {};
    }
    // An empty handle means the tween is deliberately unbound and skips this check. A handle that
    // was given must resolve to an object that is not being destroyed.
    if (target) {
        const Object* o = Object::Resolve(target);
        if (!o || o->IsDestroying()) {
            Console::Warning("Tweens::To: the target is destroyed; no tween is made");
            return {};
        }
    }
    TweenService& svc = TweenService::Get();
    const TweenId id = svc.Allocate();
    Slot& s = svc.At(id.index);
    s.kind = TweenKind::Value;
    s.plugin = TweenPlugin::Value;
    s.prop = TweenProp::Setter;
    s.valueKind = kind;
    s.target = target;
    s.duration = ValidDuration(duration);
    s.needsGetter = needsGetter;
    if (!Finite(end)) {
        Console::Warning("Tweens::To: the end value is not a number; the value stays where it is");
        s.hold = true;
    }
    s.extra->end = end;
    // The setter lives in the slot itself, as it is called on each update, while the getter goes
    // to the extra data beside it.
    s.setter = std::move(setter);
    svc.ExtraAt(id.index).getter = std::move(getter);
    return id;
}

// Reuses the checks and setup of a Vec4 tween, then switches the plugin. The target alpha travels
// in x, not in w. The getter is required because red, green and blue are read back on every
// update.
TweenId MakeAlphaTween(Handle target, ValueGetter&& getter, ValueSetter&& setter, float alpha,
                       float duration) {
    const TweenId id = MakeValueTween(ValueKind::Vec4, target, std::move(getter), std::move(setter),
                                      Vec4(alpha, 0, 0, 0), duration, true);
    // MakeValueTween may have refused and returned a null id, in which case there is no slot to
    // switch.
    if (Slot* s = Live(id)) s->plugin = TweenPlugin::Alpha;
    return id;
}

// A delayed call is a slot with no value to animate: its delay is the whole wait and the Complete
// event is the call. An invalid delay is handled by SetDelay, so the callback then runs without
// waiting.
TweenId MakeDelayedCall(float delay, TweenCallback&& callback, bool ignoreTimeScale) {
    TweenService& svc = TweenService::Get();
    const TweenId id = svc.Allocate();
    Slot& s = svc.At(id.index);
    s.kind = TweenKind::Callback;
    s.plugin = TweenPlugin::None;
    s.ignoreTimeScale = ignoreTimeScale;
    SetCallback(id, CallbackSlot::Complete, std::move(callback));
    SetDelay(id, delay);
    return id;
}

// No length is set here. It grows as Insert, Interval and AddCallback add to the timeline.
TweenId MakeSequence() {
    TweenService& svc = TweenService::Get();
    const TweenId id = svc.Allocate();
    Slot& s = svc.At(id.index);
    s.kind = TweenKind::Sequence;
    s.plugin = TweenPlugin::None;
    return id;
}

}  // namespace detail

// --- Sequence building ---------------------------------------------------------------------------

void TweenService::Insert(detail::TweenId sequence, float at, detail::TweenId tween,
                          detail::InsertMode mode) {
    Slot* seq = Find(sequence);
    if (!seq) return;
    Slot* t = Find(tween);
    // Messages are built only when needed: building a sequence allocates nothing.
    auto warn = [mode](const std::string& problem) {
        // Indexed by InsertMode, so the names must stay in the enum's order. The mask keeps the
        // index inside the four entries.
        static constexpr const char* kNames[] = {"Append", "Join", "Insert", "Prepend"};
        Console::Warning(std::string("Sequence::") + kNames[static_cast<int>(mode) & 3] + ": " + problem);
    };
    if (seq->kind != TweenKind::Sequence) {
        warn("the handle is not a sequence");
        return;
    }
    if (!t) {
        warn("the tween is not active (killed, completed or never made); nothing added");
        return;
    }
    if (seq->started) {
        warn("the sequence has started already; add members before its first update");
        return;
    }
    // A started tween has already read its start value, and a member has just one set of links, so
    // it cannot sit in two sequences.
    if (t->isChild || t->started || tween.index == sequence.index) {
        warn("only a tween that has not started and belongs to no sequence can be added");
        return;
    }
    // Climbs from the receiving sequence through its ancestors; index 0 ends the climb. If A holds
    // B, adding A to B is caught here. Without this the parent links would form a ring, and loops
    // that follow them, such as the one in IsPlaying, would never end.
    for (uint32_t p = seq->extra->parent; p != 0; p = At(p).extra->parent) {
        if (p == tween.index) {
            warn("a sequence cannot contain itself");
            return;
        }
    }
    if (mode == detail::InsertMode::Insert && (!std::isfinite(at) || at < 0.0f)) {
        warn("time " + detail::ToText(at) + " is not valid; inserting at 0");
        at = 0.0f;
    }
    // Has to come before the length is computed, since a count of -1 would make it negative.
    if (t->loops < 0) {
        warn("a tween inside a sequence cannot loop forever; it plays once");
        t->loops = 1;
    }
    const double length = static_cast<double>(t->duration) * t->loops;
    double start = 0.0;
    switch (mode) {
        case detail::InsertMode::Append:
            start = seq->duration;
            break;
        case detail::InsertMode::Join:
            // This is the last member's place before its own delay was added. If A was appended at
            // 1.0 with a delay of 0.5, a joined B without delay starts at 1.0 and A at 1.5.
            start = seq->extra->lastInsert;
            break;
        case detail::InsertMode::Insert:
            start = at;
            break;
        case detail::InsertMode::Prepend: {
            // Prepend: everything moves later by the newcomer's delay and length.
            const double shift = t->extra->delay + length;
            // Prepending a 0.5 s tween with a 0.25 s delay to a 2 s sequence shifts the others by
            // 0.75 and makes the sequence 2.75 s long. The newcomer then runs from 0.25 to 0.75.
            for (uint32_t c = seq->extra->firstChild; c != 0; c = At(c).extra->next)
                At(c).extra->insertTime += shift;
            seq->duration = static_cast<float>(seq->duration + shift);
            break;
        }
    }
    t->extra->insertTime = start + t->extra->delay;  // a member's delay moves its start on the timeline
    // The delay is now part of insertTime. Left in place it would be waited out a second time.
    t->extra->delay = 0.0f;
    t->delayDone = true;
    t->extra->parent = sequence.index;
    t->isChild = true;
    _activeDirty = true;
    seq->extra->lastInsert = start;
    // Taking the larger value lets members overlap without shortening the timeline. In a 2 s
    // sequence, a 1 s tween inserted at 0.5 ends at 1.5 and the length stays 2, while appending it
    // gives 3.
    seq->duration = static_cast<float>(std::max<double>(seq->duration, t->extra->insertTime + length));
    // Members form a doubly linked list through slot indices, with 0 as the end mark. Prepended
    // tweens go to the head, others to the tail in the order of the calls, so the list is not
    // sorted by time.
    if (mode == detail::InsertMode::Prepend) {
        t->extra->next = seq->extra->firstChild;
        if (seq->extra->firstChild) At(seq->extra->firstChild).extra->prev = tween.index;
        seq->extra->firstChild = tween.index;
        // In an empty list the newcomer is both ends, so the other end must be set too.
        if (!seq->extra->lastChild) seq->extra->lastChild = tween.index;
    } else {
        t->extra->prev = seq->extra->lastChild;
        if (seq->extra->lastChild) At(seq->extra->lastChild).extra->next = tween.index;
        seq->extra->lastChild = tween.index;
        if (!seq->extra->firstChild) seq->extra->firstChild = tween.index;
    }
}

void TweenService::Interval(detail::TweenId sequence, float seconds, bool prepend) {
    Slot* seq = Find(sequence);
    if (!seq) return;
    if (seq->kind != TweenKind::Sequence || seq->started) {
        Console::Warning("Sequence: intervals can be added only to a sequence that has not started");
        return;
    }
    if (!std::isfinite(seconds) || seconds < 0.0f) {
        Console::Warning("Sequence: interval " + detail::ToText(seconds) + " is not a valid length; ignored");
        return;
    }
    // Empty time needs no member of its own. At the front it is made by moving the existing
    // members later; at the end, the longer duration is enough, because the next Append starts
    // there.
    if (prepend)
        for (uint32_t c = seq->extra->firstChild; c != 0; c = At(c).extra->next)
            At(c).extra->insertTime += seconds;
    seq->duration += seconds;
}

void TweenService::AddCallback(detail::TweenId sequence, float at, bool append, TweenCallback&& callback) {
    Slot* seq = Find(sequence);
    if (!seq) return;
    if (seq->kind != TweenKind::Sequence || seq->started) {
        Console::Warning("Sequence: callbacks can be added only to a sequence that has not started");
        return;
    }
    if (!append && (!std::isfinite(at) || at < 0.0f)) {
        Console::Warning("Sequence::InsertCallback: time " + detail::ToText(at) +
                         " is not valid; inserting at 0");
        at = 0.0f;
    }
    // The time is taken before Allocate() on the next line, while `seq` is still known to be
    // valid.
    const double time = append ? static_cast<double>(seq->duration) : static_cast<double>(at);
    const detail::TweenId id = Allocate();
    seq = Find(sequence);  // the pool may have grown
    Slot& c = At(id.index);
    c.kind = TweenKind::Callback;
    c.plugin = TweenPlugin::None;
    // The callback's moment is given by insertTime, so there is no delay left to wait for.
    c.delayDone = true;
    c.extra->parent = sequence.index;
    c.isChild = true;
    c.extra->insertTime = time;
    // Stored as the Complete event, the same arrangement MakeDelayedCall uses.
    detail::SetCallback(id, detail::CallbackSlot::Complete, std::move(callback));
    // Linked at the tail whatever its time, so a callback inserted at 0.2 may follow members that
    // start later.
    c.extra->prev = seq->extra->lastChild;
    if (seq->extra->lastChild) At(seq->extra->lastChild).extra->next = id.index;
    seq->extra->lastChild = id.index;
    if (!seq->extra->firstChild) seq->extra->firstChild = id.index;
    // A callback has no length but can still extend the timeline: one inserted at 3 into a 2 s
    // sequence makes it 3 s long, so that its moment is reached.
    seq->duration = static_cast<float>(std::max<double>(seq->duration, time));
}

// --- Tweens:: by target and settings ------------------------------------------------------------

namespace Tweens {

// A null target matches nothing and gives 0, so it does not kill the unbound tweens.
int Kill(const Object* target, bool complete) {
    TweenService* svc = TweenService::TryGet();
    return svc && target ? svc->KillByTarget(target->GetHandle(), complete) : 0;
}

int Complete(const Object* target) {
    TweenService* svc = TweenService::TryGet();
    return svc && target ? svc->CompleteByTarget(target->GetHandle()) : 0;
}

bool IsTweening(const Object* target) {
    TweenService* svc = TweenService::TryGet();
    return svc && target && svc->HasTarget(target->GetHandle());
}

int KillAll(bool complete) {
    TweenService* svc = TweenService::TryGet();
    return svc ? svc->KillAll(complete) : 0;
}

// The settings go through Get(), while queries and kills use TryGet() and answer 0 or false when
// there is no service.
void SetCapacity(int tweens, int sequences) { TweenService::Get().SetCapacity(tweens, sequences); }
void SetDefaultEase(Ease ease) { TweenService::Get().SetDefaultEase(ease); }
Ease DefaultEase() { return TweenService::Get().DefaultEase(); }
int ActiveCount() {
    TweenService* svc = TweenService::TryGet();
    return svc ? svc->ActiveCount() : 0;
}
int PoolSize() { return TweenService::Get().PoolSize(); }

// The wait ends on completion and on a kill alike, so the routine must find out for itself which
// it was. A handle that is already dead ends the wait at the first check, and an endless tween
// holds the routine until it is killed.
WaitInstruction WaitForKill(TweenHandle tween) {
    return WaitForSource{std::make_shared<TweenWait>(tween.Id())};
}

}  // namespace Tweens
}  // namespace Platform
