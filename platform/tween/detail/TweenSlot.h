#pragma once
// The pooled record behind every tween handle. Private to platform/tween.

#include <cstdint>

#include "platform/tween/TweenService.h"

namespace Platform {

enum class TweenKind : uint8_t { Value, Sequence, Callback };
enum class TweenPlugin : uint8_t { None, Value, Alpha, Euler, Slerp, Jump, Punch, Path };
enum class TweenProp : uint8_t { Setter, Position, LocalPosition, LocalScale, Rotation, LocalRotation };
enum class TweenSlotState : uint8_t { Free, Alive, Dead };

struct TweenService::Slot {
    uint32_t generation = 0;
    uint32_t index = 0;
    TweenSlotState state = TweenSlotState::Free;
    TweenKind kind = TweenKind::Value;
    TweenPlugin plugin = TweenPlugin::None;
    TweenProp prop = TweenProp::Setter;
    detail::ValueKind valueKind = detail::ValueKind::Float;
    Ease ease = Ease::OutQuad;
    LoopType loopType = LoopType::Restart;
    uint8_t axisMask = 7;
    uint8_t fromComponents = 0;
    bool started = false, delayDone = false, playing = true, complete = false;
    bool ignoreTimeScale = false, snapping = false, relative = false, hold = false;
    bool targetLost = false, needsGetter = false;
    int loops = 1;
    int completedLoops = 0;
    float duration = 0.0f;
    float delay = 0.0f;
    double delayElapsed = 0.0;
    double position = 0.0;  // inside the current loop, [0, duration]
    EaseParams easeParams{};
    Vec4 start{0.0f}, end{0.0f}, change{0.0f};
    Handle target{};
    // Sequences and their members.
    uint32_t parent = 0, firstChild = 0, lastChild = 0, next = 0, prev = 0;
    double insertTime = 0.0;  // a member's start on its sequence's timeline
    double driven = 0.0;      // a sequence's timeline time its members were last driven to
    double lastInsert = 0.0;  // a sequence's start time of the member added last
    // Plugin parameters.
    float jumpHeight = 0.0f;
    int jumps = 1;
    float elasticity = 1.0f;
    int vibrato = 10;
    uint32_t path = 0;
    detail::ValueSetter setter;
};

struct TweenService::Events {
    detail::ValueGetter getter;
    TweenCallback callbacks[5];
};

}  // namespace Platform
