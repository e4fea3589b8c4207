/*
 * Runs routines in steps, each step lasting until the routine yields a wait or ends. Start places
 * a routine in a slot and steps it at once; afterwards the three Resume passes walk the active
 * list and step the tasks whose wait is over. Step records the yielded wait in the slot, Ready
 * tests the waits that ResumeFrame serves, and Finish ends a task, whose slot Compact later hands
 * back for reuse. All of them share one clock and one phase counter, so a timed wait counts from
 * the clock values last set by ResumeFrame or SetClock.
 */
#include "platform/core/RoutineScheduler.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "platform/core/Console.h"
#include "platform/core/GameObject.h"

namespace Platform {

namespace {
// The cast is unchecked, so the handle must come from a Component, as it does in Start. Gives null
// once the handle no longer resolves.
Component* HostComponent(Handle host) { return static_cast<Component*>(Object::Resolve(host)); }
}  // namespace

// Every routine is a slot of `slots`, named by its index and a generation that grows when the
// slot is freed, so a stale handle never finds a later routine. `active` lists the live slots
// in start order (the order routines resume in); freed slots are reused.
struct RoutineScheduler::Tasks {
    enum class WaitKind : uint8_t {
        None,
        NextFrame,
        Scaled,
        Real,
        Until,
        While,
        FixedStep,
        EndOfFrame,
        Source,
        Routine
    };

    struct Task {
        Routine routine;
        Handle host;
        // Tells a routine that never had a host from one whose host is gone; both handles would
        // fail to resolve, but only the second must be finished.
        bool hasHost = false;
        uint32_t generation = 1;
        bool alive = false;
        bool executing = false;
        bool stopRequested = false;
        WaitKind kind = WaitKind::None;
        double resumeAt = 0.0;
        // True only when the routine yielded the nested routine itself. A task that waits on a
        // plain handle doesn't own that routine, so stopping the waiter leaves the other one
        // running.
        bool ownsChild = false;
        uint64_t yieldFrame = 0;
        // Each Resume pass has its own phase number. A task that yielded in the current phase
        // isn't stepped again until a later one.
        uint64_t yieldPhase = 0;
        WaitInstruction wait;
        RoutineHandle child;   // nested routine this task waits on
        RoutineHandle parent;  // task waiting on this one
    };

    RoutineHandle Start(Routine routine, Component* host);
    void Stop(RoutineHandle handle);
    bool IsRunning(RoutineHandle handle) const;
    void StopAllHostedBy(Handle host);
    void ResumeFrame(uint64_t nowFrame, double nowScaled, double nowReal);
    void ResumeFixedStep();
    void ResumeEndOfFrame();
    void SetClock(uint64_t nowFrame, double nowScaled, double nowReal);
    void StopAll();

    RoutineHandle Allocate(Routine routine, Handle host, bool hasHost);
    Task* Find(RoutineHandle handle);
    const Task* Find(RoutineHandle handle) const;
    /// Advances one task to its next wait, or finishes it when it ends, throws or is stopped.
    void Step(uint32_t index);
    void Finish(uint32_t index);
    bool HostGone(const Task& task) const;
    bool Ready(Task& task) const;
    void Compact();

    std::deque<Task> slots = std::deque<Task>(1);  // stable addresses; slot 0 unused
    std::vector<uint32_t> freeSlots;
    std::vector<uint32_t> active;
    size_t running = 0;
    uint64_t frame = 0, phase = 0;
    double scaledTime = 0.0, realTime = 0.0;
};

RoutineScheduler::RoutineScheduler() : _tasks(std::make_unique<Tasks>()) {}
RoutineScheduler::~RoutineScheduler() = default;

RoutineHandle RoutineScheduler::Start(Routine routine, Component* host) {
    return _tasks->Start(std::move(routine), host);
}
void RoutineScheduler::Stop(RoutineHandle handle) { _tasks->Stop(handle); }
bool RoutineScheduler::IsRunning(RoutineHandle handle) const { return _tasks->IsRunning(handle); }
void RoutineScheduler::StopAllHostedBy(Handle host) { _tasks->StopAllHostedBy(host); }
size_t RoutineScheduler::RunningCount() const { return _tasks->running; }
void RoutineScheduler::ResumeFrame(uint64_t frame, double scaledTime, double realTime) {
    _tasks->ResumeFrame(frame, scaledTime, realTime);
}
void RoutineScheduler::ResumeFixedStep() { _tasks->ResumeFixedStep(); }
void RoutineScheduler::ResumeEndOfFrame() { _tasks->ResumeEndOfFrame(); }
void RoutineScheduler::SetClock(uint64_t frame, double scaledTime, double realTime) {
    _tasks->SetClock(frame, scaledTime, realTime);
}
void RoutineScheduler::StopAll() { _tasks->StopAll(); }

void RoutineScheduler::Tasks::SetClock(uint64_t nowFrame, double nowScaled, double nowReal) {
    frame = nowFrame;
    scaledTime = nowScaled;
    realTime = nowReal;
}

// Takes a freed slot if there is one, else grows the deque. The generation is left alone here,
// because Finish has already raised it for a reused slot.
RoutineHandle RoutineScheduler::Tasks::Allocate(Routine routine, Handle host, bool hasHost) {
    uint32_t index;
    if (!freeSlots.empty()) {
        index = freeSlots.back();
        freeSlots.pop_back();
    } else {
        index = static_cast<uint32_t>(slots.size());
        slots.emplace_back();
    }
    Task& t = slots[index];
    t.routine = std::move(routine);
    t.host = host;
    t.hasHost = hasHost;
    t.alive = true;
    t.executing = false;
    t.stopRequested = false;
    t.kind = WaitKind::None;
    t.child = {};
    t.parent = {};
    t.ownsChild = false;
    active.push_back(index);
    ++running;
    if (hasHost) SetHostCount(host, +1);
    return {index, t.generation};
}

void RoutineScheduler::SetHostCount(Handle host, int delta) {
    if (Component* c = HostComponent(host)) c->_hostedRoutines += delta;
}

// A handle matches only while its own routine lives. For example, the first routine in slot 1 has
// handle {1, 1}; Finish raises the generation to 2, so {1, 1} finds nothing even after a new
// routine takes the slot as {1, 2}.
RoutineScheduler::Tasks::Task* RoutineScheduler::Tasks::Find(RoutineHandle h) {
    if (h.index == 0 || h.index >= slots.size()) return nullptr;
    Task& t = slots[h.index];
    return (t.alive && t.generation == h.generation) ? &t : nullptr;
}

const RoutineScheduler::Tasks::Task* RoutineScheduler::Tasks::Find(RoutineHandle h) const {
    return const_cast<Tasks*>(this)->Find(h);
}

// The host's active state is checked only here; later steps look only at whether the host still
// exists. The returned handle may already be stale, since the routine can end within its first
// step.
RoutineHandle RoutineScheduler::Tasks::Start(Routine routine, Component* host) {
    if (!routine) return {};
    if (host && !host->GetGameObject().ActiveInHierarchy()) {
        Console::Warning("Routine '" + routine.KindKey() + "' couldn't be started because the object '" +
                         host->GetGameObject().Name() + "' is inactive.");
        return {};
    }
    const RoutineHandle handle =
        Allocate(std::move(routine), host ? host->GetHandle() : Handle{}, host != nullptr);
    Step(handle.index);
    return handle;
}

bool RoutineScheduler::Tasks::IsRunning(RoutineHandle handle) const {
    const Task* t = Find(handle);
    return t && !t->stopRequested;
}

// A routine in the middle of a step can't have its frame destroyed under it, so it is only marked
// and Step finishes it. From that moment IsRunning already reports false. Stale and null handles
// are ignored.
void RoutineScheduler::Tasks::Stop(RoutineHandle handle) {
    Task* t = Find(handle);
    if (!t || t->stopRequested) return;
    if (t->executing) {
        t->stopRequested = true;  // finished right after its current step returns
        return;
    }
    Finish(handle.index);
}

void RoutineScheduler::Tasks::StopAllHostedBy(Handle host) {
    for (uint32_t index : active) {
        Task& t = slots[index];
        if (t.alive && t.hasHost && t.host == host) Stop({index, t.generation});
    }
}

void RoutineScheduler::Tasks::StopAll() {
    for (uint32_t index : active) {
        Task& t = slots[index];
        if (t.alive) Stop({index, t.generation});
    }
    Compact();
}

// Marks the slot dead and raises the generation before any routine code can run, so a destructor
// that stops this same routine finds nothing to do. The slot stays in the active list until
// Compact, which keeps the indexes of a running pass in place.
void RoutineScheduler::Tasks::Finish(uint32_t index) {
    Task& t = slots[index];
    if (!t.alive) return;
    t.alive = false;
    ++t.generation;
    --running;
    if (t.hasHost) SetHostCount(t.host, -1);
    const RoutineHandle child = t.child;
    const bool ownsChild = t.ownsChild;
    t.child = {};
    // Destroying the frame runs the destructors of the routine's locals; they may stop
    // other routines, so take everything out of the slot first.
    Routine dead = std::move(t.routine);
    WaitInstruction deadWait = std::exchange(t.wait, NextFrame{});
    // The child is stopped before the locals above go out of scope, so it ends before its parent's
    // frame does. A child that is executing, because it stopped its own parent, is only marked
    // here.
    if (ownsChild) Stop(child);
}

bool RoutineScheduler::Tasks::HostGone(const Task& task) const {
    if (!task.hasHost) return false;
    const Component* c = HostComponent(task.host);
    return c == nullptr || c->IsDestroying();
}

void RoutineScheduler::Tasks::Step(uint32_t index) {
    Task& t = slots[index];  // deque: stays valid while routines start others
    if (!t.alive) return;
    if (t.stopRequested || HostGone(t)) {
        Finish(index);
        return;
    }
    t.executing = true;
    // Stays false when MoveNext throws, so a routine that threw is logged and then finished like
    // one that ended.
    bool more = false;
    try {
        more = t.routine.MoveNext();
    } catch (const std::exception& e) {
        Console::Exception(std::string("Routine '") + t.routine.KindKey() + "' threw: " + e.what());
    } catch (...) {
        Console::Exception("Routine '" + t.routine.KindKey() + "' threw an unknown exception");
    }
    t.executing = false;
    if (!more || t.stopRequested) {
        Finish(index);
        return;
    }
    t.yieldFrame = frame;
    t.yieldPhase = phase;
    t.child = {};
    t.ownsChild = false;
    // Simple waits are read in place; only waits that carry state are moved out.
    const WaitInstruction& yielded = t.routine.PeekCurrent();
    // The case numbers are the positions of the alternatives in WaitInstruction, here and in the
    // switch below. Reordering that variant means changing both switches.
    switch (yielded.index()) {
        case 0:
            t.kind = WaitKind::NextFrame;
            if (t.wait.index() != 0) t.wait = NextFrame{};  // release what an earlier wait held
            return;
        case 1:
            t.kind = WaitKind::Scaled;
            // With scaledTime at 10.0 and a wait of 0.5 seconds, resumeAt is 10.5. Ready also asks
            // for a later frame, so a wait of 0 seconds still lasts until the next frame.
            t.resumeAt = scaledTime + std::get<WaitForSeconds>(yielded).seconds;
            return;
        case 2:
            t.kind = WaitKind::Real;
            t.resumeAt = realTime + std::get<WaitForSecondsRealtime>(yielded).seconds;
            return;
        case 5:
            t.kind = WaitKind::FixedStep;
            return;
        case 6:
            t.kind = WaitKind::EndOfFrame;
            return;
        default:
            break;
    }
    t.wait = t.routine.TakeCurrent();
    switch (t.wait.index()) {
        case 3:
            t.kind = WaitKind::Until;
            break;
        case 4:
            t.kind = WaitKind::While;
            break;
        case 7:
            t.kind = WaitKind::Source;
            break;
        case 8:
            t.kind = WaitKind::Routine;
            t.child = std::get<RoutineHandle>(t.wait);
            break;
        // A nested routine gets a slot of its own and shares its parent's host, so it counts
        // towards that host too. An empty one gives a null child, which Ready treats as already
        // ended.
        case 9: {
            t.kind = WaitKind::Routine;
            auto nested = std::move(std::get<std::unique_ptr<Routine>>(t.wait));
            t.wait = NextFrame{};
            const RoutineHandle self{index, t.generation};
            const Handle host = t.host;
            const bool hasHost = t.hasHost;
            const RoutineHandle child =
                nested && *nested ? Allocate(std::move(*nested), host, hasHost) : RoutineHandle{};
            Task& again = slots[index];
            // Recorded before the child's first step, so that stopping the parent during that step
            // also reaches the child.
            again.child = child;
            again.ownsChild = static_cast<bool>(child);
            if (child) {
                slots[child.index].parent = self;
                Step(child.index);
            }
            break;
        }
        default:
            t.kind = WaitKind::NextFrame;
            break;
    }
}

// Fixed-step and end-of-frame waits fall to the default and are never ready here; their own passes
// step them.
bool RoutineScheduler::Tasks::Ready(Task& t) const {
    if (t.yieldPhase == phase) return false;  // yielded during this very phase
    switch (t.kind) {
        case WaitKind::NextFrame:
            return frame > t.yieldFrame;
        case WaitKind::Scaled:
            return frame > t.yieldFrame && scaledTime >= t.resumeAt;
        case WaitKind::Real:
            return frame > t.yieldFrame && realTime >= t.resumeAt;
        // The frame test comes first, so the condition isn't called in the frame of the yield. An
        // empty condition counts as met.
        case WaitKind::Until: {
            const auto& c = std::get<WaitUntil>(t.wait).condition;
            return frame > t.yieldFrame && (!c || c());
        }
        case WaitKind::While: {
            const auto& c = std::get<WaitWhile>(t.wait).condition;
            return frame > t.yieldFrame && (!c || !c());
        }
        case WaitKind::Source: {
            const auto& s = std::get<WaitForSource>(t.wait).source;
            return frame > t.yieldFrame && (!s || s->IsDone());
        }
        case WaitKind::Routine:
            // Nothing wakes the waiter; it polls. A nested routine stands after its parent in the
            // active list, so if it ends during ResumeFrame the parent goes on in the next frame.
            // A waiter that stands after the routine it waits on can go on in the same pass.
            return !IsRunning(t.child);
        default:
            return false;
    }
}

void RoutineScheduler::Tasks::ResumeFrame(uint64_t nowFrame, double nowScaled, double nowReal) {
    SetClock(nowFrame, nowScaled, nowReal);
    ++phase;
    // Routines started during the pass are appended beyond this count; Start has already run their
    // first step. The list is read by index because such an append can reallocate it.
    const size_t count = active.size();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t index = active[i];
        Task& t = slots[index];
        if (!t.alive) continue;
        // Checked for every live task, whatever it waits for, so a routine on a long wait doesn't
        // outlast its host by more than a frame pass.
        if (HostGone(t)) {
            Finish(index);
            continue;
        }
        if (t.kind == WaitKind::FixedStep || t.kind == WaitKind::EndOfFrame) continue;
        if (Ready(t)) Step(index);
    }
    Compact();
}

void RoutineScheduler::Tasks::ResumeFixedStep() {
    ++phase;
    const size_t count = active.size();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t index = active[i];
        Task& t = slots[index];
        if (t.alive && t.kind == WaitKind::FixedStep && t.yieldPhase != phase) Step(index);
    }
}

void RoutineScheduler::Tasks::ResumeEndOfFrame() {
    ++phase;
    const size_t count = active.size();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t index = active[i];
        Task& t = slots[index];
        if (t.alive && t.kind == WaitKind::EndOfFrame && t.yieldPhase != phase) Step(index);
    }
    Compact();
}

// Filters the list in place and keeps the start order: with 1, 2 and 3 active and 2 dead, the list
// becomes 1, 3 and slot 2 is free. Slots are freed only here, once they leave the list, so no slot
// is ever listed twice.
void RoutineScheduler::Tasks::Compact() {
    size_t out = 0;
    for (size_t i = 0; i < active.size(); ++i) {
        const uint32_t index = active[i];
        if (slots[index].alive)
            active[out++] = index;
        else
            freeSlots.push_back(index);
    }
    active.resize(out);
}

}  // namespace Platform
