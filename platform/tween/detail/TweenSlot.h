#pragma once
// The pooled record behind every tween handle. Private to platform/tween.
//
// A slot is split in two: what the per-frame update reads (two cache lines) and the rest
// (callbacks, sequence links, plugin parameters), kept apart so that updating many tweens
// streams through as little memory as possible.

#include <cstdint>

#include "platform/tween/TweenService.h"

namespace Platform {

enum class TweenKind : uint8_t { Value, Sequence, Callback };
enum class TweenPlugin : uint8_t { None, Value, Alpha, Euler, Slerp, Jump, Punch, Path };
enum class TweenProp : uint8_t { Setter, Position, LocalPosition, LocalScale, Rotation, LocalRotation };
enum class TweenSlotState : uint8_t { Free, Alive, Dead };

struct TweenService::Extra {
    // Sequences and their members first: a sequence's update walks these.
    uint32_t index = 0;
    uint32_t parent = 0, firstChild = 0, lastChild = 0, next = 0, prev = 0;
    double insertTime = 0.0;  // a member's start on its sequence's timeline
    double driven = 0.0;      // a sequence's timeline time its members were last driven to
    double lastInsert = 0.0;  // a sequence's start time of the member added last
    detail::ValueGetter getter;
    TweenCallback callbacks[5];
    Vec4 end{0.0f};
    float delay = 0.0f;
    double delayElapsed = 0.0;
    // Plugin parameters.
    float jumpHeight = 0.0f;
    int jumps = 1;
    float elasticity = 1.0f;
    int vibrato = 10;
    uint32_t path = 0;

    /// Back to defaults, except the callables (reset when the slot is recycled).
    void ResetPlain() {
        end = Vec4(0.0f);
        delay = 0.0f;
        delayElapsed = 0.0;
        parent = firstChild = lastChild = next = prev = 0;
        insertTime = driven = lastInsert = 0.0;
        jumpHeight = 0.0f;
        jumps = 1;
        elasticity = 1.0f;
        vibrato = 10;
        path = 0;
    }
};

struct alignas(64) TweenService::Slot {
    // First line: identity, state and timing.
    uint32_t generation = 0;
    int32_t loops = 1;
    Extra* extra = nullptr;
    TweenSlotState state = TweenSlotState::Free;
    TweenKind kind = TweenKind::Value;
    TweenPlugin plugin = TweenPlugin::None;
    TweenProp prop = TweenProp::Setter;
    detail::ValueKind valueKind = detail::ValueKind::Float;
    Ease ease = Ease::OutQuad;
    LoopType loopType = LoopType::Restart;
    uint8_t axisMask = 7;
    uint8_t fromComponents = 0;
    uint8_t callbackMask = 0;  // bit i: callbacks[i] is set
    bool started : 1 = false;
    bool delayDone : 1 = true;
    bool playing : 1 = true;
    bool complete : 1 = false;
    bool ignoreTimeScale : 1 = false;
    bool snapping : 1 = false;
    bool relative : 1 = false;
    bool hold : 1 = false;
    bool targetLost : 1 = false;
    bool needsGetter : 1 = false;
    bool isChild : 1 = false;
    // Whether `plain` is up to date; any operation on the tween clears it. Plain: the usual
    // frame of this tween only moves its time and writes its value through the setter.
    bool plainKnown : 1 = false;
    bool plain : 1 = false;
    int32_t completedLoops = 0;
    float duration = 0.0f;
    float invDuration = 0.0f;  // set when a value tween starts
    double position = 0.0;     // inside the current loop, [0, duration]
    EaseParams easeParams{};
    Handle target{};
    // Second line: the values and how to write them.
    Vec4 start{0.0f};
    Vec4 change{0.0f};
    detail::ValueSetter setter;
};

static_assert(sizeof(TweenService::Slot) <= 128, "the update reads two cache lines per tween, no more");

struct TweenService::Chunk {
    Slot slots[kChunkSize];
    Extra extras[kChunkSize];
};

}  // namespace Platform
