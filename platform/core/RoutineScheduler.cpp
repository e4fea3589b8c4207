#include "platform/core/RoutineScheduler.h"

#include <algorithm>
#include <utility>

#include "platform/core/Console.h"
#include "platform/core/GameObject.h"

namespace Platform {

namespace {
Component* HostComponent(Handle host) { return static_cast<Component*>(Object::Resolve(host)); }
}  // namespace

void RoutineScheduler::SetClock(uint64_t frame, double scaledTime, double realTime) {
    _frame = frame;
    _scaledTime = scaledTime;
    _realTime = realTime;
}

RoutineHandle RoutineScheduler::Allocate(Routine routine, Handle host, bool hasHost) {
    uint32_t index;
    if (!_free.empty()) {
        index = _free.back();
        _free.pop_back();
    } else {
        index = static_cast<uint32_t>(_tasks.size());
        _tasks.emplace_back();
    }
    Task& t = _tasks[index];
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
    _active.push_back(index);
    ++_running;
    if (hasHost) SetHostCount(host, +1);
    return {index, t.generation};
}

void RoutineScheduler::SetHostCount(Handle host, int delta) {
    if (Component* c = HostComponent(host)) c->_hostedRoutines += delta;
}

RoutineScheduler::Task* RoutineScheduler::Find(RoutineHandle h) {
    if (h.index == 0 || h.index >= _tasks.size()) return nullptr;
    Task& t = _tasks[h.index];
    return (t.alive && t.generation == h.generation) ? &t : nullptr;
}

const RoutineScheduler::Task* RoutineScheduler::Find(RoutineHandle h) const {
    return const_cast<RoutineScheduler*>(this)->Find(h);
}

RoutineHandle RoutineScheduler::Start(Routine routine, Component* host) {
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

bool RoutineScheduler::IsRunning(RoutineHandle handle) const {
    const Task* t = Find(handle);
    return t && !t->stopRequested;
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    Task* t = Find(handle);
    if (!t || t->stopRequested) return;
    if (t->executing) {
        t->stopRequested = true;  // finished right after its current step returns
        return;
    }
    Finish(handle.index);
}

void RoutineScheduler::StopAllHostedBy(Handle host) {
    for (uint32_t index : _active) {
        Task& t = _tasks[index];
        if (t.alive && t.hasHost && t.host == host) Stop({index, t.generation});
    }
}

void RoutineScheduler::StopAll() {
    for (uint32_t index : _active) {
        Task& t = _tasks[index];
        if (t.alive) Stop({index, t.generation});
    }
    Compact();
}

void RoutineScheduler::Finish(uint32_t index) {
    Task& t = _tasks[index];
    if (!t.alive) return;
    t.alive = false;
    ++t.generation;
    --_running;
    if (t.hasHost) SetHostCount(t.host, -1);
    const RoutineHandle child = t.child;
    const bool ownsChild = t.ownsChild;
    t.child = {};
    // Destroying the frame runs the destructors of the routine's locals; they may stop
    // other routines, so take everything out of the slot first.
    Routine dead = std::move(t.routine);
    WaitInstruction deadWait = std::exchange(t.wait, NextFrame{});
    if (ownsChild) Stop(child);
}

bool RoutineScheduler::HostGone(const Task& task) const {
    if (!task.hasHost) return false;
    const Component* c = HostComponent(task.host);
    return c == nullptr || c->IsDestroying();
}

void RoutineScheduler::Step(uint32_t index) {
    Task& t = _tasks[index];  // deque: stays valid while routines start others
    if (!t.alive) return;
    if (t.stopRequested || HostGone(t)) {
        Finish(index);
        return;
    }
    t.executing = true;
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
    t.yieldFrame = _frame;
    t.yieldPhase = _phase;
    t.child = {};
    t.ownsChild = false;
    // Simple waits are read in place; only waits that carry state are moved out.
    const WaitInstruction& yielded = t.routine.PeekCurrent();
    switch (yielded.index()) {
        case 0:
            t.kind = WaitKind::NextFrame;
            if (t.wait.index() != 0) t.wait = NextFrame{};  // release what an earlier wait held
            return;
        case 1:
            t.kind = WaitKind::Scaled;
            t.resumeAt = _scaledTime + std::get<WaitForSeconds>(yielded).seconds;
            return;
        case 2:
            t.kind = WaitKind::Real;
            t.resumeAt = _realTime + std::get<WaitForSecondsRealtime>(yielded).seconds;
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
        case 9: {
            t.kind = WaitKind::Routine;
            auto nested = std::move(std::get<std::unique_ptr<Routine>>(t.wait));
            t.wait = NextFrame{};
            const RoutineHandle self{index, t.generation};
            const Handle host = t.host;
            const bool hasHost = t.hasHost;
            const RoutineHandle child =
                nested && *nested ? Allocate(std::move(*nested), host, hasHost) : RoutineHandle{};
            Task& again = _tasks[index];
            again.child = child;
            again.ownsChild = static_cast<bool>(child);
            if (child) {
                _tasks[child.index].parent = self;
                Step(child.index);
            }
            break;
        }
        default:
            t.kind = WaitKind::NextFrame;
            break;
    }
}

bool RoutineScheduler::Ready(Task& t) const {
    if (t.yieldPhase == _phase) return false;  // yielded during this very phase
    switch (t.kind) {
        case WaitKind::NextFrame:
            return _frame > t.yieldFrame;
        case WaitKind::Scaled:
            return _frame > t.yieldFrame && _scaledTime >= t.resumeAt;
        case WaitKind::Real:
            return _frame > t.yieldFrame && _realTime >= t.resumeAt;
        case WaitKind::Until: {
            const auto& c = std::get<WaitUntil>(t.wait).condition;
            return _frame > t.yieldFrame && (!c || c());
        }
        case WaitKind::While: {
            const auto& c = std::get<WaitWhile>(t.wait).condition;
            return _frame > t.yieldFrame && (!c || !c());
        }
        case WaitKind::Source: {
            const auto& s = std::get<WaitForSource>(t.wait).source;
            return _frame > t.yieldFrame && (!s || s->IsDone());
        }
        case WaitKind::Routine:
            return !IsRunning(t.child);
        default:
            return false;
    }
}

void RoutineScheduler::ResumeFrame(uint64_t frame, double scaledTime, double realTime) {
    SetClock(frame, scaledTime, realTime);
    ++_phase;
    const size_t count = _active.size();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t index = _active[i];
        Task& t = _tasks[index];
        if (!t.alive) continue;
        if (HostGone(t)) {
            Finish(index);
            continue;
        }
        if (t.kind == WaitKind::FixedStep || t.kind == WaitKind::EndOfFrame) continue;
        if (Ready(t)) Step(index);
    }
    Compact();
}

void RoutineScheduler::ResumeFixedStep() {
    ++_phase;
    const size_t count = _active.size();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t index = _active[i];
        Task& t = _tasks[index];
        if (t.alive && t.kind == WaitKind::FixedStep && t.yieldPhase != _phase) Step(index);
    }
}

void RoutineScheduler::ResumeEndOfFrame() {
    ++_phase;
    const size_t count = _active.size();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t index = _active[i];
        Task& t = _tasks[index];
        if (t.alive && t.kind == WaitKind::EndOfFrame && t.yieldPhase != _phase) Step(index);
    }
    Compact();
}

void RoutineScheduler::Compact() {
    size_t out = 0;
    for (size_t i = 0; i < _active.size(); ++i) {
        const uint32_t index = _active[i];
        if (_tasks[index].alive)
            _active[out++] = index;
        else
            _free.push_back(index);
    }
    _active.resize(out);
}

}  // namespace Platform
