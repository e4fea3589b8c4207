#pragma once
// Animator: a state machine over named parameters, defined in data. Each state names a clip
// with a duration; transitions fire on parameter conditions and blend over a time. The
// animator exposes the current state, its normalized time and the blend weight between the
// current and the previous state; a pose builder or the renderer samples clips from that.
//
// Semantics:
//  - Each frame (AnimationSystem::OnFrame) the states' times advance, then transitions are
//    tested: "AnyState" transitions first, then those of the current state, in file order;
//    the first whose conditions all hold (and whose exit time is reached, if it has one) fires.
//  - While a transition blends, no other transition fires; parameters keep their values and
//    triggers stay set until a transition uses them.
//  - A trigger is consumed by the transition that fires on it.
//  - Unknown parameter names (or a wrong kind) log one warning per name and change nothing.
//
// Template field "_controller":
//   { "Parameters": [ { "Name": "IsRunning", "Type": "Bool", "Default": 0 }, ... ],
//     "States": [ { "Name": "Idle", "Clip": "Idle", "Duration": 1.2, "Loop": true, "Speed": 1 }, ... ],
//     "DefaultState": "Idle",
//     "Transitions": [ { "From": "Idle", "To": "Run", "BlendTime": 0.2,
//                        "Conditions": [ { "Parameter": "IsRunning", "Mode": "If" } ] },
//                      { "From": "AnyState", "To": "Jump", "Conditions": [ { "Parameter": "Jump", "Mode":
//                      "If" } ] }, { "From": "Jump", "To": "Run", "HasExitTime": true, "ExitTime": 1 } ] }

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"

namespace Platform {

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
std::span<const EnumName> EnumNames(AnimatorParameterType);

/// If/IfNot test a bool or trigger (or a number against 0); the others compare with Threshold.
enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };
std::span<const EnumName> EnumNames(AnimatorConditionMode);

struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Bool;
    float defaultValue = 0.0f;  // bools and triggers: non-zero is set
    void Fields(FieldVisitor& f);
};

struct AnimatorCondition {
    std::string parameter;
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    float threshold = 0.0f;
    void Fields(FieldVisitor& f);
};

struct AnimatorStateDef {
    std::string name;
    std::string clip;       // the clip the renderer plays; the state's name when empty
    float duration = 1.0f;  // clip length in seconds
    bool loop = true;
    float speed = 1.0f;
    void Fields(FieldVisitor& f);
};

struct AnimatorTransition {
    static constexpr std::string_view AnyState = "AnyState";
    std::string from;  // a state name or AnyState
    std::string to;
    std::vector<AnimatorCondition> conditions;
    float blendTime = 0.25f;  // seconds; 0 switches at once
    bool hasExitTime = false;
    float exitTime = 1.0f;             // normalized time of the source state
    bool canTransitionToSelf = false;  // AnyState transitions only
    void Fields(FieldVisitor& f);
};

struct AnimatorController {
    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorStateDef> states;
    std::vector<AnimatorTransition> transitions;
    std::string defaultState;  // the first state when empty
    void Fields(FieldVisitor& f);
};

/// What a pose builder needs of a playing state. The views are transient.
struct AnimatorStateInfo {
    std::string_view name;
    std::string_view clip;
    /// Time in clip lengths since the state was entered (keeps growing past 1; loops wrap clipTime).
    float normalizedTime = 0.0f;
    /// Seconds into the clip to sample: wrapped for loops, held at the end otherwise.
    float clipTime = 0.0f;
    float length = 0.0f;
    bool loop = true;
};

class Animator final : public Component {
public:
    /// Stable id of a parameter name, for the id overloads below (look names up once).
    static int StringToHash(std::string_view name);

    /// Replaces the state machine: invalid states and transitions log a warning and are left
    /// out; parameters return to their defaults and the default state starts.
    void SetController(AnimatorController controller);
    const AnimatorController& Controller() const { return _controller; }
    bool HasParameter(std::string_view name) const;

    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;
    void SetInteger(std::string_view name, int value);
    int GetInteger(std::string_view name) const;
    /// Sets a trigger: it stays set until a transition consumes it or ResetTrigger.
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    void SetBool(int id, bool value);
    bool GetBool(int id) const;
    void SetFloat(int id, float value);
    float GetFloat(int id) const;
    void SetInteger(int id, int value);
    int GetInteger(int id) const;
    void SetTrigger(int id);
    void ResetTrigger(int id);

    /// Jumps to a state without blending; an unknown state logs a warning.
    void Play(std::string_view state, float normalizedTime = 0.0f);

    /// Empty when the controller has no states.
    const std::string& CurrentState() const;
    float NormalizedTime() const;
    AnimatorStateInfo CurrentStateInfo() const;
    bool IsInTransition() const { return _previous >= 0; }
    /// The state being blended out; empty when not in a transition.
    const std::string& PreviousState() const;
    AnimatorStateInfo PreviousStateInfo() const;
    /// Weight of the current state against the previous one: 0 when a blend starts, 1 when it
    /// is done (and whenever no transition runs).
    float BlendWeight() const;
    /// Playback speed of the whole machine (1 by default; negative values are refused).
    float Speed() const { return _speed; }
    void SetSpeed(float speed);

    /// Advances by `deltaTime` seconds and takes at most one transition. Called by the
    /// AnimationSystem each frame while enabled; call it yourself only for tools.
    void Advance(float deltaTime);

    void Fields(FieldVisitor& f) override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    struct Param {
        std::string name;
        int id = 0;
        AnimatorParameterType type = AnimatorParameterType::Bool;
        float value = 0.0f;
    };
    struct Compiled {   // a transition with state and parameter indices resolved
        int from = -1;  // -1: AnyState
        int to = 0;
        std::vector<std::pair<int, AnimatorCondition>> conditions;
        const AnimatorTransition* def = nullptr;
    };

    void Build();
    const Param* Find(std::string_view name, AnimatorParameterType type) const;
    const Param* Find(int id, AnimatorParameterType type) const;
    Param* Mutable(const Param* p) { return const_cast<Param*>(p); }
    bool Holds(const Compiled& t) const;
    void Enter(int state, float blendTime);
    AnimatorStateInfo Info(int state, float time) const;
    void Warn(const std::string& key, const std::string& message) const;

    AnimatorController _controller;
    std::vector<Param> _params;
    std::vector<Compiled> _transitions;
    int _current = -1, _previous = -1;
    float _currentTime = 0.0f, _previousTime = 0.0f;
    float _blendTime = 0.0f, _blendElapsed = 0.0f;
    float _speed = 1.0f;
    bool _built = false;
    mutable std::unordered_set<std::string> _warned;
};

}  // namespace Platform
