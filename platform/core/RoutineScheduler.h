#pragma once
// The engine's routine scheduler. Game code starts routines through Component::StartRoutine;
// this header is for the engine and for code that needs to query a routine by handle.

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Routine.h"

namespace Platform {

class Component;

class RoutineScheduler {
public:
    /// Starts a routine hosted on `host` (may be null: lives until it ends or is stopped).
    /// Runs its first step before returning. An empty routine gives a null handle.
    RoutineHandle Start(Routine routine, Component* host);
    /// Stops a routine; its frame is destroyed at once, or after its current step when it
    /// stops itself. Nested routines it waits on stop with it.
    void Stop(RoutineHandle handle);
    bool IsRunning(RoutineHandle handle) const;
    void StopAllHostedBy(Handle host);
    size_t RunningCount() const { return _running; }

    // Phases, called by the engine's frame loop.
    void ResumeFrame(uint64_t frame, double scaledTime, double realTime);
    void ResumeFixedStep();
    void ResumeEndOfFrame();
    /// Clock values that waits started outside a resume phase measure from.
    void SetClock(uint64_t frame, double scaledTime, double realTime);
    void StopAll();

private:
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
        bool hasHost = false;
        uint32_t generation = 1;
        bool alive = false;
        bool executing = false;
        bool stopRequested = false;
        WaitKind kind = WaitKind::None;
        double resumeAt = 0.0;
        bool ownsChild = false;
        uint64_t yieldFrame = 0;
        uint64_t yieldPhase = 0;
        WaitInstruction wait;
        RoutineHandle child;   // nested routine this task waits on
        RoutineHandle parent;  // task waiting on this one
    };

    RoutineHandle Allocate(Routine routine, Handle host, bool hasHost);
    Task* Find(RoutineHandle handle);
    const Task* Find(RoutineHandle handle) const;
    /// Advances one task; false when it ended.
    void Step(uint32_t index);
    void Finish(uint32_t index);
    bool HostGone(const Task& task) const;
    bool Ready(Task& task) const;
    void Compact();
    void SetHostCount(Handle host, int delta);

    std::deque<Task> _tasks = MakeTasks();  // stable addresses; slot 0 unused
    static std::deque<Task> MakeTasks() {
        std::deque<Task> tasks;
        tasks.emplace_back();
        return tasks;
    }
    std::vector<uint32_t> _free;
    std::vector<uint32_t> _active;  // indices of live tasks, start order
    size_t _running = 0;
    uint64_t _frame = 0, _phase = 0;
    double _scaledTime = 0.0, _realTime = 0.0;
};

}  // namespace Platform
