#pragma once
// The engine's routine scheduler. Game code starts routines through Component::StartRoutine;
// this header is for the engine and for code that needs to query a routine by handle.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/Object.h"
#include "platform/core/Routine.h"

namespace Platform {

class Component;

class RoutineScheduler {
public:
    RoutineScheduler();
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    /// Starts a routine hosted on `host` (may be null: lives until it ends or is stopped).
    /// Runs its first step before returning. An empty routine gives a null handle.
    RoutineHandle Start(Routine routine, Component* host);
    /// Stops a routine; its frame is destroyed at once, or after its current step when it
    /// stops itself. Nested routines it waits on stop with it.
    void Stop(RoutineHandle handle);
    bool IsRunning(RoutineHandle handle) const;
    void StopAllHostedBy(Handle host);
    size_t RunningCount() const;

    // Phases, called by the engine's frame loop.
    void ResumeFrame(uint64_t frame, double scaledTime, double realTime);
    void ResumeFixedStep();
    void ResumeEndOfFrame();
    /// Clock values that waits started outside a resume phase measure from.
    void SetClock(uint64_t frame, double scaledTime, double realTime);
    void StopAll();

private:
    struct Tasks;                                      // the task table and its stepping, in the .cpp
    std::unique_ptr<Tasks> _tasks;                     // stable for the scheduler's life
    static void SetHostCount(Handle host, int delta);  // a component counts the routines it hosts
};

}  // namespace Platform
