/*
 * Runs tweens and sequences from a pool of fixed slots and moves them along their timelines once
 * per frame. Update steps each running entry of _active, either on a short path that only eases
 * and writes a value, or through Advance, which handles the delay, Start and Goto. Goto finds the
 * loop and position, writes the value and fires callbacks; a sequence does this by driving its
 * members. User code can run at nearly every step, so callers recheck index and generation
 * afterwards, and killed slots wait in _pendingFree until no Busy scope needs them.
 */
#include "platform/tween/TweenService.h"

#include "platform/tween/detail/TweenSlot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>

#include "platform/core/Console.h"
#include "platform/core/Format.h"

namespace Platform {

using detail::CallbackSlot;
using detail::TweenId;
using detail::ValueKind;

namespace {

// Slack for comparing timeline positions, so that rounding in summed deltas cannot leave a tween a
// hair short of a loop boundary.
constexpr double kEpsilon = 1e-6;
// Caps how many loop boundaries one move plays out. Loops past the cap fire no StepComplete, but
// the loop counter still lands on its final value.
constexpr int kMaxLoopsPerUpdate = 10000;
// The most recently constructed service that still exists, or null; Get then falls back to the
// engine's lookup.
TweenService* g_service = nullptr;
uint32_t g_generation = 0;  // process-wide, so handles never match a tween of another engine

// Zero is skipped when the counter wraps, so no tween ever receives generation 0.
uint32_t NextGeneration() {
    if (++g_generation == 0) ++g_generation;
    return g_generation;
}

}  // namespace

// Keeps slots from being recycled while the service runs user code; the outermost scope
// recycles what died meanwhile.
class TweenService::Busy {
public:
    // Scopes nest: a callback run from Update may call Kill, which opens its own scope, and only
    // the count returning to zero allows recycling here.
    explicit Busy(TweenService& s) : _s(s) { ++_s._busy; }
    ~Busy() {
        if (--_s._busy == 0 && !_s._pendingFree.empty()) _s.ReleasePending();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    TweenService& _s;
};

// --- Lifetime and pool ----------------------------------------------------------------------

TweenService::TweenService() {
    g_service = this;
    SetCapacity(200, 50);
}

TweenService::~TweenService() {
    // A newer service may have taken over the pointer, and destroying an older one must not
    // unregister it.
    if (g_service == this) g_service = nullptr;
}

TweenService& TweenService::Get() {
    if (g_service) return *g_service;
    return Engine::Get().GetService<TweenService>();
}

TweenService* TweenService::TryGet() { return g_service; }

size_t TweenService::HotBytesPerTween() { return sizeof(Slot); }
size_t TweenService::ColdBytesPerTween() { return sizeof(Extra); }

void TweenService::SetCapacity(int tweens, int sequences) {
    if (tweens < 0 || sequences < 0) {
        Console::Warning(Format("Tweens::SetCapacity({0}, {1}): capacities cannot be negative; keeping {2}",
                                tweens, sequences, _capacity));
        return;
    }
    // Tweens and sequences share one pool, and capacity never shrinks: after (200, 50), a call
    // with (100, 0) still leaves at least 250.
    _capacity = std::max(_capacity, tweens + sequences);
    while (PoolSize() < _capacity) Grow();
    const size_t room = static_cast<size_t>(PoolSize());
    _free.reserve(room);
    _pendingFree.reserve(room);
    // A dead tween's entry can stay in _active beside the entry of the tween that reused its slot,
    // hence twice the room.
    _active.reserve(room * 2);
}

// Adds one chunk of slots. Chunks are held by pointer, so slots never move when the pool grows;
// the references kept across user code and the raw pointers in _active depend on that.
void TweenService::Grow() {
    const auto base = static_cast<uint32_t>(_chunks.size() * kChunkSize);
    _chunks.push_back(std::make_unique<Chunk>());
    Chunk& chunk = *_chunks.back();
    for (uint32_t i = 0; i < kChunkSize; ++i) {
        chunk.slots[i].extra = &chunk.extras[i];
        // Indices start at 1, because 0 means "none" in ids, child links and targets.
        chunk.extras[i].index = base + i + 1;
    }
    // Lowest indices on top of the free list.
    for (uint32_t i = kChunkSize; i > 0; --i) _free.push_back(base + i);
}

// Does not check the index: it must be between 1 and the pool size. Ids that come from outside go
// through Alive first.
TweenService::Slot& TweenService::At(uint32_t index) {
    const uint32_t i = index - 1;
    return _chunks[i / kChunkSize]->slots[i % kChunkSize];
}

TweenService::Extra& TweenService::ExtraAt(uint32_t index) {
    const uint32_t i = index - 1;
    return _chunks[i / kChunkSize]->extras[i % kChunkSize];
}

// An id outlives its tween harmlessly: index 0 or one past the pool is refused, and a recycled
// slot carries a newer generation that no longer matches.
bool TweenService::Alive(uint32_t index, uint32_t generation) const {
    if (index == 0 || index > _chunks.size() * kChunkSize) return false;
    const uint32_t i = index - 1;
    const Slot& s = _chunks[i / kChunkSize]->slots[i % kChunkSize];
    return s.generation == generation && s.state == TweenSlotState::Alive;
}

bool TweenService::IsAlive(TweenId id) const { return Alive(id.index, id.generation); }

TweenService::Slot* TweenService::Find(TweenId id) {
    if (!Alive(id.index, id.generation)) return nullptr;
    Slot& s = At(id.index);
    // Update caches the result of IsPlain in the slot, so clearing this makes it test the tween
    // again on its next frame.
    s.plainKnown = false;  // whoever asked may change it
    return &s;
}

// Takes a slot from the free list, first recycling dead ones if no user code is running, and
// growing the pool only when that yields nothing.
TweenId TweenService::Allocate() {
    if (_free.empty() && _busy == 0 && !_pendingFree.empty()) ReleasePending();
    if (_free.empty()) {
        if (!_warnedGrowth) {
            _warnedGrowth = true;
            Console::Warning(
                Format("Tweens: more than {0} tweens and sequences alive at once; the pool grows (raise "
                       "Tweens::SetCapacity to keep tweens from allocating)",
                       PoolSize()));
        }
        Grow();
    }
    const uint32_t index = _free.back();
    _free.pop_back();
    Slot& s = At(index);
    // The link to the cold half is set once in Grow, so it has to be carried over the reset of the
    // slot.
    Extra* extra = s.extra;
    s = Slot{};  // slots come back from ReleasePending with their callables already reset
    s.extra = extra;
    extra->ResetPlain();
    // The new generation is what makes ids and _active entries of the slot's previous tween stop
    // matching.
    s.generation = NextGeneration();
    s.state = TweenSlotState::Alive;
    s.ease = _defaultEase;
    s.easeParams = DefaultEaseParams(_defaultEase);
    ++_alive;
    // Each new tween is listed, even one that later joins a sequence; CompactActive drops those,
    // and until then the loops skip them by isChild.
    _active.push_back({&s, index, s.generation});
    return {index, s.generation};
}

// Empties the callables of dead slots and returns the slots to the free list. Must run only when
// no caller further up still uses a dead slot.
void TweenService::ReleasePending() {
    ++_busy;  // destructors of captured state may call back into the service
    // Goes by index and rereads the size, because a destructor may kill another tween and append
    // to the list; that one is then handled in the same pass.
    for (size_t i = 0; i < _pendingFree.size(); ++i) {
        const uint32_t index = _pendingFree[i];
        Slot& s = At(index);
        Extra& e = ExtraAt(index);
        s.setter.Reset();
        e.getter.Reset();
        for (auto& cb : e.callbacks) cb.Reset();
        if (s.extra->path) ReleasePath(s.extra->path);
        s.extra->path = 0;
        s.state = TweenSlotState::Free;
        _free.push_back(index);
    }
    _pendingFree.clear();
    --_busy;
}

// Drops entries whose tween died, whose slot was reused or which became a sequence member. The
// order of the rest is kept, so tweens still update in the order they were made.
void TweenService::CompactActive() {
    _activeDirty = false;
    std::erase_if(_active, [this](const ActiveEntry& e) {
        const Slot& s = At(e.index);
        return s.generation != e.generation || s.state != TweenSlotState::Alive || s.isChild;
    });
}

// Path numbers start at 1, since 0 in a slot means it has no path. Released entries are reused
// before new ones are added.
uint32_t TweenService::AcquirePath() {
    if (!_freePaths.empty()) {
        const uint32_t p = _freePaths.back();
        _freePaths.pop_back();
        return p;
    }
    _paths.emplace_back();
    return static_cast<uint32_t>(_paths.size());
}

void TweenService::ReleasePath(uint32_t path) {
    // Clearing keeps the vectors' memory, so a reused path can often be filled without allocating.
    _paths[path - 1].points.clear();
    _paths[path - 1].lengths.clear();
    _freePaths.push_back(path);
}

// --- Frame update ---------------------------------------------------------------------------

void TweenService::OnFrame(float deltaTime) { Update(deltaTime, Engine::Get().UnscaledDeltaTime()); }

namespace {

struct CurvePoint {
    float eased;       // the curve at the position inside the current loop
    float loopOffset;  // loops done, when each loop continues from the last
};

// Where the tween is on its curve.
[[gnu::always_inline]] inline CurvePoint CurveAt(const TweenService::Slot& s) {
    // Position and duration are in time, while the curve wants 0 to 1. With no duration there is
    // nothing to divide, so the tween sits at 0 until it is complete and at 1 after.
    const double d = s.duration;
    // The loop this position belongs to: the end of loop n is still loop n.
    const int leg = (s.position >= d && s.completedLoops > 0) ? s.completedLoops - 1 : s.completedLoops;
    float t =
        d > 0.0 ? std::min(static_cast<float>(s.position) * s.invDuration, 1.0f) : (s.complete ? 1.0f : 0.0f);
    // Odd legs of a yoyo run time backwards before easing, so the way back retraces the same
    // curve. Two finished loops give leg 1 and t = 0: the tween ends where it started.
    if (s.loopType == LoopType::Yoyo && leg % 2 == 1) t = 1.0f - t;
    // The offset counts whole changes. From 0 to 10, in the third loop (leg 2) with the curve at
    // 0.5, the value is 0 + 10 * (0.5 + 2) = 25.
    return {EaseValue(s.ease, t, s.easeParams),
            s.loopType == LoopType::Incremental ? static_cast<float>(leg) : 0.0f};
}

// A value tween written through its setter, with no target to look up, nothing to round and
// no update callback, that has started and plays on its own.
bool IsPlain(const TweenService::Slot& s) {
    // Each condition here is one that the short path in Update does not test for itself. The
    // result is cached, so code that alters one of these fields must also clear plainKnown, as
    // Find and Advance do.
    return s.kind == TweenKind::Value && s.plugin == TweenPlugin::Value && s.prop == TweenProp::Setter &&
           s.target.index == 0 && !s.snapping && s.setter && s.started && !s.complete && s.playing &&
           !s.isChild && !(s.callbackMask & (1u << static_cast<int>(CallbackSlot::Update)));
}

}  // namespace

void TweenService::Update(float scaledDelta, float unscaledDelta) {
    {
        // This scope ends before CompactActive runs, so slots that died late in the loop are
        // recycled first.
        Busy busy(*this);
        // Tweens made by callbacks during this loop land past `count` and wait for the next frame.
        const size_t count = _active.size();
        const double deltas[2] = {scaledDelta, unscaledDelta};
        for (size_t i = 0; i < count; ++i) {
            // A copy, because a callback that makes a tween can reallocate _active. The slot
            // pointer inside stays good since chunks never move.
            const ActiveEntry e = _active[i];
            Slot& s = *e.slot;
            // The tween may have been killed by an earlier one in this same loop, or its slot may
            // already belong to a newer tween.
            if (s.generation != e.generation || s.state != TweenSlotState::Alive) continue;
            if (!s.plainKnown) {
                s.plain = IsPlain(s);
                s.plainKnown = true;
            }
            const double dt = deltas[s.ignoreTimeScale];
            if (s.plain) {
                // The usual frame: the tween stays inside its current loop.
                if (!(dt > 0.0)) continue;
                const double next = s.position + dt;
                // Only a step that stays short of the loop's end may skip Advance. With duration 1
                // and position 0.9, a delta of 0.05 is handled here, while 0.2 would reach 1.1 and
                // has to finish the loop.
                if (next < s.duration - kEpsilon) [[likely]] {
                    s.position = next;
                    // Inside a loop that restarts, the curve needs neither the loop count nor a
                    // direction: CurveAt's arithmetic for that case, without its tests.
                    const CurvePoint c =
                        s.loopType == LoopType::Restart
                            ? CurvePoint{EaseValue(s.ease,
                                                   std::min(static_cast<float>(next) * s.invDuration, 1.0f),
                                                   s.easeParams),
                                         0.0f}
                            : CurveAt(s);
                    // The setter is user code and may kill this tween, so the slot is not touched
                    // afterwards. Slots it killed wait for a later pass through the recycling step
                    // or for the end of the scope.
                    s.setter(nullptr, s.start + s.change * (c.eased + c.loopOffset));
                    continue;
                }
                Advance(e.index, e.generation, dt);
            } else {
                // Sequence members are skipped because their sequence moves them through
                // DriveChildren; stepping them here too would advance them twice.
                if (s.isChild || !s.playing || !(dt > 0.0)) continue;
                const double next = s.position + dt;
                // The middle road for tweens with a target, snapping or an update callback.
                // Sequences, first starts, loop ends and lost targets all go to Advance.
                if (s.kind == TweenKind::Value && s.started && !s.complete && next < s.duration - kEpsilon &&
                    (s.target.index == 0 || !TargetLost(s))) {
                    s.position = next;
                    Apply(s);
                    if ((s.callbackMask & (1u << static_cast<int>(CallbackSlot::Update))) &&
                        Alive(e.index, e.generation))
                        Fire(e.index, e.generation, CallbackSlot::Update);
                } else {
                    Advance(e.index, e.generation, dt);
                }
            }
            // Nothing of the tween system is on the stack here: dead slots can be recycled now.
            if (!_pendingFree.empty() && _busy == 1) [[unlikely]]
                ReleasePending();
        }
    }
    // Erasing entries shifts the ones behind them, so this waits until the indexed loop is done.
    if (_activeDirty) CompactActive();
}

// A tween without a target can never lose it. An object that is being destroyed already counts as
// lost, though it still resolves.
bool TweenService::TargetLost(const Slot& s) const {
    if (s.target.index == 0) return false;
    const Object* o = Object::Resolve(s.target);
    return o == nullptr || o->IsDestroying();
}

// Takes one top-level tween through a frame: target check, delay, first start, then the move.
// Returns false once the tween is dead, whether by a callback, a lost target or completion.
bool TweenService::Advance(uint32_t index, uint32_t generation, double dt) {
    Slot& s = At(index);
    s.plainKnown = false;  // it may start, complete or end a loop
    if (TargetLost(s)) {
        KillSlot(index);
        return false;
    }
    if (!s.delayDone) {
        s.extra->delayElapsed += dt;
        if (s.extra->delayElapsed + kEpsilon < s.extra->delay) return true;
        // Time beyond the delay is not lost: with a delay of 1, 0.9 elapsed and a delta of 0.3,
        // the tween moves 0.2 on its first frame.
        dt = std::max(0.0, s.extra->delayElapsed - s.extra->delay);
        s.delayDone = true;
    }
    if (!s.started && !Start(index, generation)) return false;
    // Goto takes time on the whole timeline: two finished loops of 1.5 plus a position of 0.5 make
    // 3.5.
    const double from = s.completedLoops * static_cast<double>(s.duration) + s.position;
    if (!Goto(index, generation, from + dt, false)) return false;
    // Completion ends the tween's life, so its id stops being alive once OnComplete has run.
    if (s.complete) {
        KillSlot(index);
        return false;
    }
    return true;
}

// --- Starting: read start values --------------------------------------------------------------

namespace {

Vec3 ReadProperty(const Transform& t, TweenProp prop) {
    switch (prop) {
        case TweenProp::Position:
            return t.Position();
        case TweenProp::LocalPosition:
            return t.LocalPosition();
        case TweenProp::LocalScale:
            return t.LocalScale();
        case TweenProp::Rotation:
            return t.EulerAngles();
        case TweenProp::LocalRotation:
            return t.LocalEulerAngles();
        default:
            return Vec3(0.0f);
    }
}

Quat ReadQuat(const Transform& t, TweenProp prop) {
    // Any property other than Rotation is read as the local rotation.
    return prop == TweenProp::Rotation ? t.Rotation() : t.LocalRotation();
}

Vec4 QuatToVec4(Quat q) { return Vec4(q.x, q.y, q.z, q.w); }
// The quaternion constructor takes w first, while the vector keeps it last.
Quat Vec4ToQuat(Vec4 v) { return Quat(v.w, v.x, v.y, v.z); }

void WriteProperty(Transform& t, TweenProp prop, uint8_t mask, Vec3 v) {
    // Bits 0, 1 and 2 stand for x, y and z. Axes left out are read back and rewritten unchanged:
    // mask 2 with v = (9, 5, 9) on a current (1, 2, 3) writes (1, 5, 3), so tweens on different
    // axes can share a property.
    if (mask != 7) {
        const Vec3 current = ReadProperty(t, prop);
        for (int i = 0; i < 3; ++i)
            if (!(mask & (1 << i))) v[i] = current[i];
    }
    switch (prop) {
        case TweenProp::Position:
            t.SetPosition(v);
            break;
        case TweenProp::LocalPosition:
            t.SetLocalPosition(v);
            break;
        case TweenProp::LocalScale:
            t.SetLocalScale(v);
            break;
        case TweenProp::Rotation:
            t.SetEulerAngles(v);
            break;
        case TweenProp::LocalRotation:
            t.SetLocalEulerAngles(v);
            break;
        default:
            break;
    }
}

// The cast is unchecked, so a non-null object must be a GameObject. Start therefore does not call
// it for setter tweens, whose target may be something else.
Transform* TransformOf(Object* o) { return o ? &static_cast<GameObject*>(o)->GetTransform() : nullptr; }

}  // namespace

bool TweenService::Start(uint32_t index, uint32_t generation) {
    Slot& s = At(index);
    // Set before any user code runs, so a getter or OnStart that leads back here cannot start the
    // tween again. Start values are read now rather than at creation, so they include what
    // happened during the delay.
    s.started = true;
    // A loop without length can never be passed, so Locate would never report an endless one as
    // complete; it becomes a single loop.
    if (s.loops < 0 && s.duration <= 0.0f && s.kind != TweenKind::Sequence) s.loops = 1;
    if (s.kind == TweenKind::Sequence && s.loops < 0 && s.duration <= 0.0f) {
        Console::Warning("Tweens: an empty sequence cannot loop forever; it plays once");
        s.loops = 1;
    }
    s.invDuration = s.duration > 0.0f ? 1.0f / s.duration : 0.0f;
    Object* target = s.target.index ? Object::Resolve(s.target) : nullptr;
    Transform* tr = s.prop != TweenProp::Setter ? TransformOf(target) : nullptr;
    const bool hasFrom = s.fromComponents > 0;
    switch (s.plugin) {
        case TweenPlugin::Value: {
            Vec4 current(0.0f);
            if (tr) {
                current = Vec4(ReadProperty(*tr, s.prop), 0.0f);
            } else if (s.needsGetter && !hasFrom) {
                current = ExtraAt(index).getter(target);
                // The getter is user code and may have killed the tween.
                if (!Alive(index, generation)) return false;
            }
            // Until here s.start holds the values given to From. They are laid over the current
            // value, so components that From did not name keep what the target has now.
            if (hasFrom) {
                // A one-component From on a single-axis tween goes to that axis.
                if (s.fromComponents == 1 && s.axisMask != 7 && s.axisMask != 1) {
                    // For a y-only tween (mask 2), From(5) arrives in start.x and has to land in
                    // component 1; for z (mask 4) it goes to component 2.
                    const int axis = s.axisMask == 2 ? 1 : 2;
                    current[axis] = s.start.x;
                } else {
                    for (int i = 0; i < s.fromComponents; ++i) current[i] = s.start[i];
                }
            }
            s.start = current;
            break;
        }
        case TweenPlugin::Euler:
            if (!hasFrom) s.start = tr ? Vec4(ReadProperty(*tr, s.prop), 0.0f) : Vec4(0.0f);
            break;
        case TweenPlugin::Slerp:
            // Four components are a quaternion already; fewer are taken as Euler angles and
            // converted.
            if (hasFrom)
                s.start = s.fromComponents == 4 ? s.start : QuatToVec4(QuatFromEuler(Vec3(s.start)));
            else
                s.start = tr ? QuatToVec4(ReadQuat(*tr, s.prop)) : Vec4(0, 0, 0, 1);
            break;
        case TweenPlugin::Alpha: {
            const Vec4 c = ExtraAt(index).getter(target);
            if (!Alive(index, generation)) return false;
            if (!hasFrom) s.start = Vec4(c.a, 0, 0, 0);
            break;
        }
        case TweenPlugin::Jump:
        case TweenPlugin::Punch:
            s.start = hasFrom ? s.start : (tr ? Vec4(ReadProperty(*tr, s.prop), 0.0f) : Vec4(0.0f));
            break;
        case TweenPlugin::Path: {
            PathData& p = PathAt(s.extra->path);
            const Vec3 from = hasFrom ? Vec3(s.start) : (tr ? ReadProperty(*tr, s.prop) : Vec3(0.0f));
            // The first point is a placeholder that the actual starting place overwrites, so the
            // lengths can only be measured now.
            p.points.front() = from;
            // Running distance from the start to each point: points at x = 0, 3 and 7 give 0, 3
            // and 7. PathPoint searches this list, so it must keep one entry per point.
            p.lengths.assign(p.points.size(), 0.0f);
            for (size_t i = 1; i < p.points.size(); ++i)
                p.lengths[i] = p.lengths[i - 1] + glm::length(p.points[i] - p.points[i - 1]);
            s.start = Vec4(from, 0.0f);
            break;
        }
        case TweenPlugin::None:
            break;
    }
    if (s.plugin == TweenPlugin::Slerp) {
        // Rotations combine by product, not by sum; in this order the relative turn is applied in
        // the frame of the starting rotation.
        if (s.relative) s.extra->end = QuatToVec4(Vec4ToQuat(s.start) * Vec4ToQuat(s.extra->end));
        if (s.hold) s.extra->end = s.start;
    } else if (s.plugin != TweenPlugin::Punch && s.plugin != TweenPlugin::Path) {
        if (s.relative) s.extra->end = s.start + s.extra->end;
        if (s.hold) s.extra->end = s.start;
        s.change = s.extra->end - s.start;
    }
    // False means that OnStart killed the tween, and the caller must stop.
    return Fire(index, generation, CallbackSlot::Start);
}

// --- Moving along the timeline ---------------------------------------------------------------------

bool TweenService::Goto(uint32_t index, uint32_t generation, double to, bool silent) {
    // Both versions take an absolute timeline time. With silent set they still write values and
    // move members but fire no update, step or complete callback.
    return At(index).kind == TweenKind::Sequence ? GotoSequence(index, generation, to, silent)
                                                 : GotoValue(index, generation, to, silent);
}

namespace {
struct LoopPoint {
    int loops;
    double position;
    bool complete;
};

// Where a position on the whole timeline falls: completed loops and the time inside the loop.
// `hint` is the loop the tween is in now; staying inside it (the usual frame) skips the division.
LoopPoint Locate(double to, float duration, int loops, int hint) {
    // With duration 2 and 3 loops, time 5 gives two finished loops and position 1. Time 6 gives
    // three loops, position 2 and complete: the finished state keeps the position at the end, not
    // at 0.
    const double d = duration;
    if (loops >= 0 && to >= d * loops - kEpsilon) return {loops, d, true};
    // Only an endless timeline of no length gets here; it stays at the start and avoids the
    // division by zero.
    if (d <= 0.0) return {0, 0.0, false};
    const double base = hint * d;
    if (to >= base && to < base + d - kEpsilon) return {hint, to - base, false};
    // The epsilon pulls a time just short of a boundary into the next loop: 3.9999999 with
    // duration 2 gives n = 2. The position then comes out slightly negative and is set to 0 below.
    auto n = static_cast<int>(std::floor(to / d + kEpsilon));
    double pos = to - n * d;
    if (pos < 0.0) pos = 0.0;
    return {n, pos, false};
}
}  // namespace

bool TweenService::GotoValue(uint32_t index, uint32_t generation, double to, bool silent) {
    Slot& s = At(index);
    if (to < 0.0) to = 0.0;
    // A complete tween has both its loop count and its position at the end, so the usual sum would
    // count one loop too many: 3 loops of 2 would give 8 instead of 6.
    const double before = s.complete ? static_cast<double>(s.duration) * s.loops
                                     : s.completedLoops * static_cast<double>(s.duration) + s.position;
    const LoopPoint p = Locate(to, s.duration, s.loops, s.completedLoops);
    // Nothing moved, so no value is written and no callback fires.
    if (p.loops == s.completedLoops && p.position == s.position && p.complete == s.complete) return true;
    const bool forward = to >= before;
    // One StepComplete per loop passed, the last loop included; moving backwards fires none.
    const int steps = forward ? std::min(p.loops - s.completedLoops, kMaxLoopsPerUpdate) : 0;
    const bool completing = p.complete && !s.complete && forward;
    // State is stored before the setter and callbacks run, so they see the new position, and
    // completing had to be worked out before this overwrote the old flag.
    s.completedLoops = p.loops;
    s.position = p.position;
    s.complete = p.complete;
    if (s.kind == TweenKind::Value) {
        Apply(s);
        if (!Alive(index, generation)) return false;
    }
    if (silent) return true;
    // The order is update, one step per loop, then complete. Each may kill the tween, which ends
    // the chain at once.
    if (s.kind == TweenKind::Value && (s.callbackMask & (1u << static_cast<int>(CallbackSlot::Update))) &&
        !Fire(index, generation, CallbackSlot::Update))
        return false;
    for (int i = 0; i < steps; ++i)
        if (!Fire(index, generation, CallbackSlot::StepComplete)) return false;
    if (completing && !Fire(index, generation, CallbackSlot::Complete)) return false;
    return true;
}

bool TweenService::GotoSequence(uint32_t index, uint32_t generation, double to, bool silent) {
    Slot& s = At(index);
    if (to < 0.0) to = 0.0;
    const double d = s.duration;
    const double before = s.complete ? d * s.loops : s.completedLoops * d + s.position;
    const LoopPoint p = Locate(to, s.duration, s.loops, s.completedLoops);
    if (p.loops == s.completedLoops && p.position == s.position && p.complete == s.complete) return true;
    const bool forward = to >= before;
    const bool yoyo = s.loopType == LoopType::Yoyo;
    // Turns a position in a leg into time on the members' line. In a yoyo of length 4, position 1
    // on an odd leg is time 3, so members run backwards.
    auto local = [&](int leg, double pos) { return yoyo && (leg % 2 == 1) ? d - pos : pos; };
    if (forward) {
        // Play out every loop boundary crossed: members finish, then rewind (or turn round).
        int guard = 0;
        // Loops are played one at a time rather than jumped, so that each member reaches its end
        // and fires its callbacks in each loop.
        while (s.completedLoops < p.loops && guard++ < kMaxLoopsPerUpdate) {
            const int leg = s.completedLoops;
            if (!DriveChildren(index, generation, local(leg, d), silent)) return false;
            ++s.completedLoops;
            s.position = 0.0;
            if (!silent && !Fire(index, generation, CallbackSlot::StepComplete)) return false;
            // After the last loop nothing is rewound, which leaves the members on their final
            // values. A yoyo is not rewound either, since its next leg starts from where this one
            // ended.
            const bool more = s.loops < 0 || s.completedLoops < s.loops;
            if (more && !yoyo) Rewind(index);
        }
        // Catches up with the target loop if the cap stopped the playing early.
        s.completedLoops = p.loops;
        if (!p.complete && !DriveChildren(index, generation, local(p.loops, p.position), silent))
            return false;
    } else {
        s.completedLoops = p.loops;
        const int leg = p.complete ? p.loops - 1 : p.loops;
        if (!DriveChildren(index, generation, local(leg, p.position), silent)) return false;
    }
    // Has to be worked out before s.complete is overwritten below.
    const bool completing = p.complete && !s.complete && forward;
    s.completedLoops = p.loops;
    s.position = p.position;
    s.complete = p.complete;
    if (silent) return true;
    if (!Fire(index, generation, CallbackSlot::Update)) return false;
    if (completing && !Fire(index, generation, CallbackSlot::Complete)) return false;
    return true;
}

bool TweenService::DriveChildren(uint32_t index, uint32_t generation, double local, bool silent) {
    Slot& s = At(index);
    // The direction comes from the last driven time, not from the sequence's own position, since
    // an odd yoyo leg moves backwards while the timeline goes forward. Backwards, the list is
    // walked from its end, so later members are undone before earlier ones.
    const bool forward = local >= s.extra->driven;
    s.extra->driven = local;
    uint32_t c = forward ? s.extra->firstChild : s.extra->lastChild;
    while (c != 0) {
        Slot& child = At(c);
        // Read before the member runs user code, so the walk does not depend on what happens to
        // it.
        const uint32_t following = forward ? child.extra->next : child.extra->prev;
        // The loss is remembered: the member is skipped from then on, while the rest of the
        // sequence plays on.
        if (!child.targetLost && TargetLost(child)) child.targetLost = true;
        if (!child.targetLost) {
            // A member inserted at 2 with length 1 sees 0.5 at time 2.5, and at time 4 its 2 is
            // clamped to 1. The inner max keeps the upper bound from falling below the lower one.
            const double rel = local - child.extra->insertTime;
            const double full = static_cast<double>(child.duration) * child.loops;
            const double to = std::clamp(rel, 0.0, std::max(full, 0.0));
            if (forward) {
                // A member starts only when the time reaches it, so its start value includes what
                // earlier members wrote. One that was never started has nothing to undo on the way
                // back.
                if (rel >= -kEpsilon) {
                    if (!child.started && !Start(c, child.generation)) return false;
                    if (!Alive(index, generation)) return false;
                    if (!Goto(c, child.generation, to, silent)) return false;
                }
            } else if (child.started) {
                if (!Goto(c, child.generation, rel < -kEpsilon ? -1.0 : to, silent)) return false;
                // Going back before a zero-length member un-passes it.
                if (rel < -kEpsilon) child.complete = false;
            }
        }
        // Any member's setter or callback may have killed the whole sequence.
        if (!Alive(index, generation)) return false;
        c = following;
    }
    return true;
}

// Puts started members back to their beginning for the next loop without firing callbacks, though
// their setters do run. It goes from last to first, so where several members write the same value,
// the earliest one's start is what remains.
void TweenService::Rewind(uint32_t index) {
    Slot& s = At(index);
    for (uint32_t c = s.extra->lastChild; c != 0; c = At(c).extra->prev) {
        Slot& child = At(c);
        if (!child.started || child.targetLost) continue;
        if (child.kind == TweenKind::Sequence) {
            Rewind(c);
            child.completedLoops = 0;
            child.position = 0.0;
        } else {
            child.completedLoops = 0;
            child.position = 0.0;
            if (child.kind == TweenKind::Value) Apply(child);
        }
        child.complete = false;
    }
    // With the driven time back at 0, the next DriveChildren counts as forward.
    s.extra->driven = 0.0;
}

// --- Writing values ------------------------------------------------------------------------------

namespace {

// The punch: keyframes at equal time steps, first the full punch, then swings that shrink
// linearly, backwards ones scaled by the elasticity, ending where the target started.
Vec3 PunchOffset(Vec3 punch, int vibrato, float elasticity, float duration, float t) {
    const float strength = glm::length(punch);
    if (strength <= 0.0f) return Vec3(0.0f);
    // The number of keys follows from swings per unit of time: vibrato 10 over 0.4 gives 4. With
    // elasticity 1 the amplitudes at the keys are 0, 1, -0.75, 0.5 and 0.
    int keys = static_cast<int>(std::lround(static_cast<float>(vibrato) * duration));
    // Two is the least that still gives one swing out and one back.
    if (keys < 2) keys = 2;
    auto key = [&](int i) -> float {  // signed amplitude along the punch, as a fraction of it
        if (i <= 0 || i >= keys) return 0.0f;
        const float a = static_cast<float>(keys - i + 1) / static_cast<float>(keys);
        return i % 2 == 1 ? a : -a * elasticity;
    };
    const float scaled = std::clamp(t, 0.0f, 1.0f) * static_cast<float>(keys);
    // At t = 1 the scaled time equals keys, so the segment is held to the last one, where u = 1
    // lands on the closing zero.
    const int segment = std::min(static_cast<int>(scaled), keys - 1);
    const float u = scaled - static_cast<float>(segment);
    // A half cosine eases between neighbouring keys, so the motion is at rest at each turning
    // point.
    const float smooth = 0.5f - 0.5f * std::cos(u * 3.14159265f);
    const float k = key(segment) + (key(segment + 1) - key(segment)) * smooth;
    return punch * k;
}

Vec3 PathPoint(const std::vector<Vec3>& points, const std::vector<float>& lengths, float e) {
    if (points.size() < 2) return points.empty() ? Vec3(0.0f) : points.front();
    const float total = lengths.back();
    // The curve value is used as a share of the whole length, so speed does not depend on how the
    // points are spaced. Overshooting eases are clamped to the ends of the path.
    const float d = std::clamp(e, 0.0f, 1.0f) * total;
    // Finds the first point farther than d. With lengths 0, 3, 7 and e = 0.5, d is 3.5, so i is 2
    // and u is 0.5 / 4 = 0.125. Repeated points have equal lengths and are stepped over.
    const auto it = std::upper_bound(lengths.begin(), lengths.end(), d);
    size_t i = static_cast<size_t>(it - lengths.begin());
    if (i >= points.size()) return points.back();
    if (i == 0) i = 1;
    const float seg = lengths[i] - lengths[i - 1];
    const float u = seg > 0.0f ? (d - lengths[i - 1]) / seg : 1.0f;
    return points[i - 1] + (points[i] - points[i - 1]) * u;
}

Vec4 Snap(Vec4 v) { return Vec4(std::round(v.x), std::round(v.y), std::round(v.z), std::round(v.w)); }

}  // namespace

// Most tweens write a value through a setter and have no target to look up: that case stays
// in the update loop.
inline void TweenService::Apply(Slot& s) {
    if (s.plugin == TweenPlugin::Value && s.prop == TweenProp::Setter && s.target.index == 0 && !s.snapping)
        [[likely]] {
        if (s.setter) {
            const CurvePoint c = CurveAt(s);
            s.setter(nullptr, s.start + s.change * (c.eased + c.loopOffset));
        }
        return;
    }
    ApplyGeneral(s);
}

void TweenService::ApplyGeneral(Slot& s) {
    Object* target = s.target.index ? Object::Resolve(s.target) : nullptr;
    // The target is gone, so there is nothing to write; the kill or skip is left to the callers
    // that check TargetLost.
    if (s.target.index && !target) return;
    const auto [e, loopOffset] = CurveAt(s);
    Vec4 v(0.0f);
    switch (s.plugin) {
        case TweenPlugin::Value:
        case TweenPlugin::Euler:
            v = s.start + s.change * (e + loopOffset);
            break;
        case TweenPlugin::Alpha:
            v = Vec4(s.start.x + s.change.x * (e + loopOffset), 0, 0, 0);
            break;
        case TweenPlugin::Slerp: {
            // Uses only the eased value: here, as in punches and paths, incremental loops do not
            // build on each other.
            const Quat q = glm::slerp(Vec4ToQuat(s.start), Vec4ToQuat(s.extra->end), e);
            if (Transform* tr = TransformOf(target)) {
                if (s.prop == TweenProp::Rotation)
                    tr->SetRotation(q);
                else
                    tr->SetLocalRotation(q);
            }
            return;
        }
        case TweenPlugin::Jump: {
            v = s.start + s.change * (e + loopOffset);
            // A straight line plus one parabola per jump; 4 * p * (1 - p) peaks at 1 in the
            // middle. With 2 jumps and e = 0.25 the phase is 0.5, the top of the first jump.
            const float phase = e * static_cast<float>(s.extra->jumps);
            const float inJump = phase - std::floor(phase);
            // At or beyond either end no arc is added, so the tween finishes exactly on the line.
            const bool landed = e >= 1.0f || e <= 0.0f;
            if (!landed) v.y += s.extra->jumpHeight * 4.0f * inJump * (1.0f - inJump);
            break;
        }
        case TweenPlugin::Punch:
            v = s.start +
                Vec4(PunchOffset(Vec3(s.extra->end), s.extra->vibrato, s.extra->elasticity, s.duration, e),
                     0.0f);
            break;
        case TweenPlugin::Path: {
            const PathData& p = PathAt(s.extra->path);
            v = Vec4(PathPoint(p.points, p.lengths, e), 0.0f);
            break;
        }
        case TweenPlugin::None:
            return;
    }
    if (s.snapping) v = Snap(v);

    if (s.prop != TweenProp::Setter) {
        if (Transform* tr = TransformOf(target)) WriteProperty(*tr, s.prop, s.axisMask, Vec3(v));
        return;
    }
    if (!s.setter) return;
    if (s.plugin == TweenPlugin::Alpha) {
        // The colour is read again for each write, so only alpha is tweened and changes made
        // elsewhere to the other channels survive.
        Vec4 c = (*s.extra).getter(target);
        c.a = v.x;
        s.setter(target, c);
        return;
    }
    s.setter(target, v);
}

// --- Callbacks and death -----------------------------------------------------------------------

bool TweenService::Fire(uint32_t index, uint32_t generation, CallbackSlot which) {
    const int i = static_cast<int>(which);
    // True means the tween may go on: without a callback no user code has run, so nothing can have
    // killed it here.
    if (!(At(index).callbackMask & (1u << i))) return true;
    TweenCallback& stored = ExtraAt(index).callbacks[i];
    if (!stored) return true;  // already running further up the stack
    // Run a moved-out copy: the callback may replace itself or kill its own tween.
    TweenCallback running = std::move(stored);
    running();
    // Checked by generation before anything is put back. A mask bit cleared during the call means
    // the callback was removed and must not return.
    const bool alive = Alive(index, generation);
    if (alive && (At(index).callbackMask & (1u << i))) {
        // Put it back unless the callback installed a replacement.
        TweenCallback& slot = ExtraAt(index).callbacks[i];
        if (!slot) slot = std::move(running);
    }
    return alive;
}

// Marks the tween and its members dead and queues their slots. Callers hold a Busy scope,
// otherwise an OnKill that makes a tween could recycle a slot still in use here.
void TweenService::KillSlot(uint32_t index) {
    Slot& s = At(index);
    if (s.state != TweenSlotState::Alive) return;
    // Set before any callback, so a second kill from inside OnKill returns at the check above.
    s.state = TweenSlotState::Dead;
    --_alive;
    _activeDirty = true;
    _pendingFree.push_back(index);
    for (uint32_t c = s.extra->firstChild; c != 0;) {
        // Read before the member's OnKill runs. Members die before the sequence's own OnKill
        // fires.
        const uint32_t next = At(c).extra->next;
        KillSlot(c);
        c = next;
    }
    // Run OnKill from a moved-out copy; the slot is recycled once the service is idle.
    TweenCallback onKill = std::move(ExtraAt(index).callbacks[static_cast<int>(CallbackSlot::Kill)]);
    if (onKill) onKill();
}

void TweenService::CompleteSlot(uint32_t index, uint32_t generation) {
    Slot& s = At(index);
    // With no target left there is nothing to finish, so the tween dies without OnComplete.
    if (TargetLost(s)) {
        KillSlot(index);
        return;
    }
    // Completing skips whatever is left of the delay.
    s.delayDone = true;
    if (!s.started && !Start(index, generation)) return;
    if (s.loops < 0) {
        // An endless tween completes at the end of a forward loop.
        const bool backwardsNow = s.loopType == LoopType::Yoyo && s.completedLoops % 2 == 1;
        // In the second leg of an endless yoyo, completedLoops is 1, so loops becomes 3: the
        // backward leg and one more forward leg are played and the tween ends on its end value.
        s.loops = s.completedLoops + (backwardsNow ? 2 : 1);
    }
    const double full = static_cast<double>(s.duration) * s.loops;
    // Not silent, so the loops passed on the way still fire their step callbacks.
    if (!Goto(index, generation, full, false)) return;
    if (Alive(index, generation) && !s.complete) {
        // Already at the end (a zero-length tween): still owed its OnComplete.
        s.complete = true;
        if (!Fire(index, generation, CallbackSlot::Complete)) return;
    }
    if (Alive(index, generation)) KillSlot(index);
}

void TweenService::Kill(TweenId id, bool complete) {
    Slot* s = Find(id);
    if (!s) return;
    // A member's place in its sequence's list and timeline must stay intact, so it can only die
    // together with the sequence.
    if (s->isChild) {
        Console::Warning("Tweens: this tween belongs to a sequence; kill or complete the sequence instead");
        return;
    }
    Busy busy(*this);
    if (complete)
        CompleteSlot(id.index, id.generation);
    else
        KillSlot(id.index);
}

void TweenService::Complete(TweenId id) { Kill(id, true); }

int TweenService::KillByTarget(Handle target, bool complete) {
    // Tweens without a target hold an empty handle too, and would otherwise all match.
    if (!target) return 0;
    Busy busy(*this);
    int killed = 0;
    // Fixed up front, so tweens made by the callbacks below are left alone.
    const size_t count = _active.size();
    for (size_t i = 0; i < count; ++i) {
        const ActiveEntry e = _active[i];
        const Slot& s = At(e.index);
        // Checked anew for each entry, since callbacks of earlier kills may have killed later
        // ones. Members of sequences are passed over and not counted.
        if (s.generation != e.generation || s.state != TweenSlotState::Alive || s.isChild ||
            !(s.target == target))
            continue;
        ++killed;
        if (complete)
            CompleteSlot(e.index, e.generation);
        else
            KillSlot(e.index);
    }
    return killed;
}

int TweenService::CompleteByTarget(Handle target) { return KillByTarget(target, true); }

bool TweenService::HasTarget(Handle target) const {
    if (!target) return false;
    for (const ActiveEntry& e : _active) {
        const uint32_t i = e.index - 1;
        const Slot& s = _chunks[i / kChunkSize]->slots[i % kChunkSize];
        // Dead entries stay listed until CompactActive, so being in _active proves nothing by
        // itself.
        if (s.generation == e.generation && s.state == TweenSlotState::Alive && !s.isChild &&
            s.target == target)
            return true;
    }
    return false;
}

int TweenService::KillAll(bool complete) {
    Busy busy(*this);
    int killed = 0;
    // As in KillByTarget, tweens made by callbacks during the loop survive it.
    const size_t count = _active.size();
    for (size_t i = 0; i < count; ++i) {
        const ActiveEntry e = _active[i];
        const Slot& s = At(e.index);
        if (s.generation != e.generation || s.state != TweenSlotState::Alive || s.isChild) continue;
        // A sequence counts once, however many members die with it.
        ++killed;
        if (complete)
            CompleteSlot(e.index, e.generation);
        else
            KillSlot(e.index);
    }
    return killed;
}

}  // namespace Platform
