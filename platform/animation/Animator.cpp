/*
 * Runs a state machine that tells which clip plays, at what time and with what blend weight. Build
 * checks the controller, repairs or drops bad entries, and compiles names into indices held in
 * _params and _transitions; it must run again whenever _controller changes, which _built tracks.
 * Game code then sets parameters, and Advance moves the clocks each frame and takes at most one
 * transition, tested by Holds and carried out by Enter. The info methods read the resulting state
 * and times without changing them.
 */
#include "platform/animation/Animator.h"

#include <cmath>
#include <string>

#include "platform/animation/Animation.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"

namespace Platform {

namespace {

// TypeName indexes this table by enum value, so the entries must stay in numeric order.
constexpr EnumName kTypeNames[] = {{"Float", 0}, {"Int", 1}, {"Bool", 2}, {"Trigger", 3}};
constexpr EnumName kModeNames[] = {{"If", 0},   {"IfNot", 1},  {"Greater", 2},
                                   {"Less", 3}, {"Equals", 4}, {"NotEqual", 5}};

const char* TypeName(AnimatorParameterType t) { return kTypeNames[static_cast<int>(t)].name; }

// A static string, so that the state name getters can return a reference when there is no state.
const std::string& Empty() {
    static const std::string empty;
    return empty;
}

}  // namespace

// The argument only selects the overload; its value is not used.
std::span<const EnumName> EnumNames(AnimatorParameterType) { return kTypeNames; }
std::span<const EnumName> EnumNames(AnimatorConditionMode) { return kModeNames; }

void AnimatorParameter::Fields(FieldVisitor& f) {
    f.Field("Name", name);
    f.Field("Type", type);
    f.Field("Default", defaultValue);
}

void AnimatorCondition::Fields(FieldVisitor& f) {
    f.Field("Parameter", parameter);
    f.Field("Mode", mode);
    f.Field("Threshold", threshold);
}

void AnimatorStateDef::Fields(FieldVisitor& f) {
    f.Field("Name", name);
    f.Field("Clip", clip);
    f.Field("Duration", duration);
    f.Field("Loop", loop);
    f.Field("Speed", speed);
}

void AnimatorTransition::Fields(FieldVisitor& f) {
    f.Field("From", from);
    f.Field("To", to);
    f.Field("Conditions", conditions);
    f.Field("BlendTime", blendTime);
    f.Field("HasExitTime", hasExitTime);
    f.Field("ExitTime", exitTime);
    f.Field("CanTransitionToSelf", canTransitionToSelf);
}

void AnimatorController::Fields(FieldVisitor& f) {
    f.Field("Parameters", parameters);
    f.Field("States", states);
    f.Field("Transitions", transitions);
    f.Field("DefaultState", defaultState);
}

int Animator::StringToHash(std::string_view name) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (const char c : name) {
        // The cast stops bytes above 127 from being sign-extended into the upper bits, so the hash
        // is the same whether char is signed or not.
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

void Animator::Warn(const std::string& key, const std::string& message) const {
    // Each key is reported once per animator, since a wrong name is often used every frame. Build
    // does not clear the set, so a rebuild does not repeat old warnings.
    if (!_warned.insert(key).second) return;
    Console::Warning("Animator on '" + GetGameObject().Name() + "': " + message);
}

// --- Building --------------------------------------------------------------------------------

void Animator::SetController(AnimatorController controller) {
    _controller = std::move(controller);
    Build();
}

void Animator::Build() {
    // Set even when the controller turns out to be empty, so that Advance does not rebuild it each
    // frame.
    _built = true;
    _params.clear();
    _transitions.clear();
    _current = _previous = -1;
    _currentTime = _previousTime = _blendElapsed = _blendTime = 0.0f;

    for (const AnimatorParameter& p : _controller.parameters) {
        if (p.name.empty()) {
            Warn("param:", "a parameter has no name; left out");
            continue;
        }
        bool duplicate = false;
        for (const Param& q : _params) duplicate = duplicate || q.name == p.name;
        if (duplicate) {
            Warn("param:" + p.name, "parameter '" + p.name + "' is defined twice; the first one counts");
            continue;
        }
        // Values of every type are stored as float. Flags become exactly 0 or 1 and integers are
        // rounded, halves away from zero (2.5 becomes 3), so the exact comparisons in Holds work.
        float value = p.defaultValue;
        if (p.type == AnimatorParameterType::Bool || p.type == AnimatorParameterType::Trigger)
            value = value != 0.0f ? 1.0f : 0.0f;
        if (p.type == AnimatorParameterType::Int) value = std::round(value);
        _params.push_back({p.name, StringToHash(p.name), p.type, std::isfinite(value) ? value : 0.0f});
    }

    // Gives the first state with the name, or -1 if there is none.
    auto stateIndex = [this](std::string_view name) {
        for (size_t i = 0; i < _controller.states.size(); ++i)
            if (_controller.states[i].name == name) return static_cast<int>(i);
        return -1;
    };
    // Repairs go into _controller itself, so Fields writes the repaired values. Info divides by
    // the duration and relies on it being positive; a speed of 0 is allowed and holds the state
    // still.
    for (AnimatorStateDef& s : _controller.states) {
        if (!std::isfinite(s.duration) || s.duration <= 0.0f) {
            Warn("state:" + s.name, "state '" + s.name + "' needs a positive duration; using 1 s");
            s.duration = 1.0f;
        }
        if (!std::isfinite(s.speed) || s.speed < 0.0f) {
            Warn("speed:" + s.name, "state '" + s.name + "' needs a speed of 0 or more; using 1");
            s.speed = 1.0f;
        }
        if (s.clip.empty()) s.clip = s.name;
    }

    for (AnimatorTransition& t : _controller.transitions) {
        const std::string label = "transition " + t.from + " -> " + t.to;
        Compiled c;
        // Points into _controller.transitions, so it is valid only until that list changes;
        // SetController therefore rebuilds at once.
        c.def = &t;
        c.from = t.from == AnimatorTransition::AnyState ? -1 : stateIndex(t.from);
        c.to = stateIndex(t.to);
        // -1 stands for AnyState but also for a name not found, so the name itself has to be
        // compared to tell them apart.
        if ((c.from < 0 && t.from != AnimatorTransition::AnyState) || c.to < 0) {
            Warn("t:" + label, label + " names a state that does not exist; left out");
            continue;
        }
        bool ok = true;
        for (const AnimatorCondition& cond : t.conditions) {
            int index = -1;
            for (size_t i = 0; i < _params.size(); ++i)
                if (_params[i].name == cond.parameter) index = static_cast<int>(i);
            if (index < 0) {
                Warn("t:" + label, label + " tests unknown parameter '" + cond.parameter + "'; left out");
                ok = false;
                break;
            }
            c.conditions.emplace_back(index, cond);
        }
        // One unknown parameter drops the whole transition; without that condition it would be
        // taken too easily.
        if (!ok) continue;
        // With nothing to test, Holds would be true at once and the state would be left on the
        // next step.
        if (c.conditions.empty() && !t.hasExitTime) {
            Warn("t:" + label, label + " has neither conditions nor an exit time; it waits for exit time 1");
            t.hasExitTime = true;
            t.exitTime = 1.0f;
        }
        if (!std::isfinite(t.blendTime) || t.blendTime < 0.0f) t.blendTime = 0.0f;
        // The controller's order is kept, and it decides which transition wins when several hold.
        _transitions.push_back(std::move(c));
    }

    // _current stays -1, which Advance and the info methods treat as no state.
    if (_controller.states.empty()) return;
    int start = _controller.defaultState.empty() ? 0 : stateIndex(_controller.defaultState);
    if (start < 0) {
        Warn("default", "default state '" + _controller.defaultState + "' does not exist; starting in '" +
                            _controller.states[0].name + "'");
        start = 0;
    }
    _current = start;
}

void Animator::Fields(FieldVisitor& f) {
    f.Field("_controller", _controller);
    // The rebuild waits for the next use, and puts parameters back to their defaults and the
    // machine back to its start state.
    if (!f.Writing()) _built = false;  // rebuilt from what was read
}

void Animator::Awake() {
    if (!_built) Build();
}

void Animator::OnEnable() {
    if (!_built) Build();
    Engine::Get().GetService<AnimationSystem>().Add(*this);
}

void Animator::OnDisable() {
    // The engine or the service may already be gone when a component is disabled, so neither is
    // assumed to exist.
    if (Engine* e = Engine::TryGet())
        if (auto* s = e->TryGetService<AnimationSystem>()) s->Remove(*this);
}

// --- Parameters ------------------------------------------------------------------------------

const Animator::Param* Animator::Find(std::string_view name, AnimatorParameterType type) const {
    if (!_built) const_cast<Animator*>(this)->Build();  // used before Awake (object still inactive)
    // Names are unique after Build, so the first match settles it. A wrong type gives null like an
    // unknown name, and the getters then return false or 0.
    for (const Param& p : _params) {
        if (p.name != name) continue;
        if (p.type == type) return &p;
        Warn("kind:" + p.name,
             "parameter '" + p.name + "' is a " + TypeName(p.type) + ", not a " + TypeName(type));
        return nullptr;
    }
    Warn("name:" + std::string(name), "no parameter named '" + std::string(name) + "'");
    return nullptr;
}

// Same lookup by the value of StringToHash, which spares the caller a string comparison per
// parameter.
const Animator::Param* Animator::Find(int id, AnimatorParameterType type) const {
    if (!_built) const_cast<Animator*>(this)->Build();
    for (const Param& p : _params) {
        if (p.id != id) continue;
        if (p.type == type) return &p;
        Warn("kind:" + p.name,
             "parameter '" + p.name + "' is a " + TypeName(p.type) + ", not a " + TypeName(type));
        return nullptr;
    }
    Warn("id:" + std::to_string(id), "no parameter with id " + std::to_string(id));
    return nullptr;
}

// Looks at the name alone and gives no warning, so it can be used to probe for optional
// parameters.
bool Animator::HasParameter(std::string_view name) const {
    if (!_built) const_cast<Animator*>(this)->Build();
    for (const Param& p : _params)
        if (p.name == name) return true;
    return false;
}

void Animator::SetBool(std::string_view name, bool value) {
    if (Param* p = Mutable(Find(name, AnimatorParameterType::Bool))) p->value = value ? 1.0f : 0.0f;
}
bool Animator::GetBool(std::string_view name) const {
    const Param* p = Find(name, AnimatorParameterType::Bool);
    return p && p->value != 0.0f;
}
void Animator::SetFloat(std::string_view name, float value) {
    // A NaN would make Greater and Less fail and NotEqual hold whatever the threshold, so it is
    // kept out.
    if (!std::isfinite(value)) {
        Warn("nan:" + std::string(name), "float '" + std::string(name) + "' must be finite; unchanged");
        return;
    }
    if (Param* p = Mutable(Find(name, AnimatorParameterType::Float))) p->value = value;
}
float Animator::GetFloat(std::string_view name) const {
    const Param* p = Find(name, AnimatorParameterType::Float);
    return p ? p->value : 0.0f;
}
void Animator::SetInteger(std::string_view name, int value) {
    // Stored as float, which holds each whole number exactly up to 16777216.
    if (Param* p = Mutable(Find(name, AnimatorParameterType::Int))) p->value = static_cast<float>(value);
}
int Animator::GetInteger(std::string_view name) const {
    const Param* p = Find(name, AnimatorParameterType::Int);
    return p ? static_cast<int>(p->value) : 0;
}
void Animator::SetTrigger(std::string_view name) {
    // Stays set until a transition that tests it is taken or ResetTrigger clears it, so it
    // survives a running blend.
    if (Param* p = Mutable(Find(name, AnimatorParameterType::Trigger))) p->value = 1.0f;
}
void Animator::ResetTrigger(std::string_view name) {
    if (Param* p = Mutable(Find(name, AnimatorParameterType::Trigger))) p->value = 0.0f;
}
void Animator::SetBool(int id, bool value) {
    if (Param* p = Mutable(Find(id, AnimatorParameterType::Bool))) p->value = value ? 1.0f : 0.0f;
}
bool Animator::GetBool(int id) const {
    const Param* p = Find(id, AnimatorParameterType::Bool);
    return p && p->value != 0.0f;
}
void Animator::SetFloat(int id, float value) {
    if (!std::isfinite(value)) return;
    if (Param* p = Mutable(Find(id, AnimatorParameterType::Float))) p->value = value;
}
float Animator::GetFloat(int id) const {
    const Param* p = Find(id, AnimatorParameterType::Float);
    return p ? p->value : 0.0f;
}
int Animator::GetInteger(int id) const {
    const Param* p = Find(id, AnimatorParameterType::Int);
    return p ? static_cast<int>(p->value) : 0;
}
void Animator::SetInteger(int id, int value) {
    if (Param* p = Mutable(Find(id, AnimatorParameterType::Int))) p->value = static_cast<float>(value);
}
void Animator::SetTrigger(int id) {
    if (Param* p = Mutable(Find(id, AnimatorParameterType::Trigger))) p->value = 1.0f;
}
void Animator::ResetTrigger(int id) {
    if (Param* p = Mutable(Find(id, AnimatorParameterType::Trigger))) p->value = 0.0f;
}

void Animator::SetSpeed(float speed) {
    // Zero is accepted and stops the clocks and any running blend; without a blend, transitions
    // are still tested.
    if (!std::isfinite(speed) || speed < 0.0f) {
        Warn("speed", "speed must be 0 or more; unchanged");
        return;
    }
    _speed = speed;
}

// --- States ----------------------------------------------------------------------------------

void Animator::Play(std::string_view state, float normalizedTime) {
    if (!_built) Build();
    for (size_t i = 0; i < _controller.states.size(); ++i) {
        if (_controller.states[i].name != state) continue;
        // Blend time 0 makes a hard cut, which also ends a blend in progress.
        Enter(static_cast<int>(i), 0.0f);
        // Converts to seconds: 0.5 in a state of 2 s starts at 1 s. Negative values count as 0,
        // and a value that is not finite leaves the start at 0.
        if (std::isfinite(normalizedTime))
            _currentTime = std::max(0.0f, normalizedTime) * _controller.states[i].duration;
        return;
    }
    Warn("play:" + std::string(state), "no state named '" + std::string(state) + "'");
}

void Animator::Enter(int state, float blendTime) {
    // The state being left keeps its own clock as the previous state, so it goes on moving during
    // the blend. Its index and time must be saved before _current is overwritten below.
    if (blendTime > 0.0f && _current >= 0) {
        _previous = _current;
        _previousTime = _currentTime;
        _blendTime = blendTime;
        _blendElapsed = 0.0f;
    } else {
        _previous = -1;
    }
    _current = state;
    _currentTime = 0.0f;
}

bool Animator::Holds(const Compiled& t) const {
    // Normalized time keeps growing past 1 in looping states, so once reached, the exit time stays
    // satisfied until the state is left.
    if (t.def->hasExitTime && NormalizedTime() < t.def->exitTime) return false;
    for (const auto& [index, cond] : t.conditions) {
        const Param& p = _params[static_cast<size_t>(index)];
        // All conditions must hold. If and IfNot ignore the threshold and test for nonzero.
        switch (cond.mode) {
            case AnimatorConditionMode::If:
                if (p.value == 0.0f) return false;
                break;
            case AnimatorConditionMode::IfNot:
                if (p.value != 0.0f) return false;
                break;
            case AnimatorConditionMode::Greater:
                // Written as a negated comparison so that a NaN threshold fails the condition.
                if (!(p.value > cond.threshold)) return false;
                break;
            case AnimatorConditionMode::Less:
                if (!(p.value < cond.threshold)) return false;
                break;
            case AnimatorConditionMode::Equals:
                if (p.value != cond.threshold) return false;
                break;
            case AnimatorConditionMode::NotEqual:
                if (p.value == cond.threshold) return false;
                break;
        }
    }
    return true;
}

void Animator::Advance(float deltaTime) {
    if (!_built) Build();  // fields were re-read while enabled
    // The negated test also turns away a NaN step.
    if (_current < 0 || !(deltaTime > 0.0f)) return;
    const float dt = deltaTime * _speed;
    // The time is not wrapped at the clip's end; Info does that when asked, and the exit time
    // needs the full count.
    _currentTime += dt * _controller.states[static_cast<size_t>(_current)].speed;
    if (_previous >= 0) {
        _previousTime += dt * _controller.states[static_cast<size_t>(_previous)].speed;
        // The blend follows the animator's speed but not the speed of either state.
        _blendElapsed += dt;
        if (_blendElapsed >= _blendTime) _previous = -1;
        return;  // a running blend is not interrupted
    }
    // AnyState transitions first, then the current state's.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Compiled& t : _transitions) {
            if (pass == 0 ? t.from != -1 : t.from != _current) continue;
            // Without this an AnyState transition on a Bool that stays true would restart its
            // target over and over. A transition from a state to itself by name is found in the
            // second pass and is not held back.
            if (pass == 0 && t.to == _current && !t.def->canTransitionToSelf) continue;
            if (!Holds(t)) continue;
            // Only the triggers tested by this transition are used up; others stay set for later
            // steps.
            for (const auto& [index, cond] : t.conditions)
                if (_params[static_cast<size_t>(index)].type == AnimatorParameterType::Trigger)
                    _params[static_cast<size_t>(index)].value = 0.0f;
            // Returning after the first match limits a step to one transition, so the new state's
            // own transitions wait for the next call.
            Enter(t.to, t.def->blendTime);
            return;
        }
    }
}

AnimatorStateInfo Animator::Info(int state, float time) const {
    if (state < 0) return {};
    const AnimatorStateDef& s = _controller.states[static_cast<size_t>(state)];
    AnimatorStateInfo info;
    info.name = s.name;
    info.clip = s.clip;
    info.length = s.duration;
    info.loop = s.loop;
    // Counts full passes: 5 s in a state of 2 s gives 2.5. The clip time is then 1 s when looping,
    // or held at 2 s when not.
    info.normalizedTime = time / s.duration;
    info.clipTime = s.loop ? std::fmod(time, s.duration) : std::min(time, s.duration);
    return info;
}

// The reference points into _controller, so copy the name if it must outlive a change of
// controller.
const std::string& Animator::CurrentState() const {
    return _current >= 0 ? _controller.states[static_cast<size_t>(_current)].name : Empty();
}
const std::string& Animator::PreviousState() const {
    return _previous >= 0 ? _controller.states[static_cast<size_t>(_previous)].name : Empty();
}
float Animator::NormalizedTime() const { return Info(_current, _currentTime).normalizedTime; }
AnimatorStateInfo Animator::CurrentStateInfo() const { return Info(_current, _currentTime); }
AnimatorStateInfo Animator::PreviousStateInfo() const { return Info(_previous, _previousTime); }
float Animator::BlendWeight() const {
    if (_previous < 0 || _blendTime <= 0.0f) return 1.0f;
    // Share of the current state, rising from 0 to 1: 0.1 s into a blend of 0.4 s gives 0.25.
    return std::clamp(_blendElapsed / _blendTime, 0.0f, 1.0f);
}

}  // namespace Platform
