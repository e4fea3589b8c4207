/*
 * Simulates particles on the CPU: settings are read through field visitors, repaired by Validate,
 * then used to spawn, age, move and tint a flat list of particles. OnEnable registers the system
 * with the AnimationSystem, and Simulate then advances it by one time step per call. Within a
 * step, live particles move first, expired ones are erased, and only then does emission run
 * through EmitBursts and Emit down to EmitOne. `_emitting` says whether new particles are due,
 * while `_playing` can outlast it until the list is empty. Tint relies on the key order that
 * Validate establishes.
 */
#include "platform/animation/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/animation/Animation.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"

namespace Platform {

namespace {

// The numbers follow the declaration order of ParticleSimulationSpace, so the two must change
// together.
constexpr EnumName kSpaceNames[] = {{"Local", 0}, {"World", 1}};
constexpr Vec3 kGravity{0.0f, -9.81f, 0.0f};
constexpr float kTwoPi = 6.28318531f;

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

std::span<const EnumName> EnumNames(ParticleSimulationSpace) { return kSpaceNames; }

// Reading accepts two shapes: a plain 3 gives {3, 3}, while [1, 3] gives {1, 3}. Writing produces
// the two-element array in either case.
void VisitField(FieldVisitor& v, FloatRange& range) {
    if (!v.Writing() && v.IsNumber()) {
        v.Value(range.min);
        range.max = range.min;
        return;
    }
    // BeginArray is reached only when the value is an array, and it opens that array as well as
    // giving its length. That is why the call below is made for writing alone.
    if (!v.Writing() && (!v.IsArray() || v.BeginArray(0) != 2)) {
        v.Fail("expected a number or [min, max]");
        return;
    }
    if (v.Writing()) v.BeginArray(2);
    v.EnterElement(0);
    v.Value(range.min);
    v.Leave();
    v.EnterElement(1);
    v.Value(range.max);
    v.Leave();
}

void ParticleBurst::Fields(FieldVisitor& f) {
    f.Field("Time", time);
    f.Field("Count", count);
}

void ColorKey::Fields(FieldVisitor& f) {
    f.Field("Time", time);
    f.Field("Color", color);
}

void ParticleSettings::Fields(FieldVisitor& f) {
    f.Field("_duration", duration);
    f.Field("_looping", looping);
    f.Field("_playOnAwake", playOnAwake);
    f.Field("_startLifetime", startLifetime);
    f.Field("_startSpeed", startSpeed);
    f.Field("_startSize", startSize);
    f.Field("_startColor", startColor);
    f.Field("_colorOverLifetime", colorOverLifetime);
    f.Field("_gravityModifier", gravityModifier);
    f.Field("_maxParticles", maxParticles);
    f.Field("_simulationSpace", simulationSpace);
    f.Field("_useUnscaledTime", useUnscaledTime);
    f.Field("_rateOverTime", rateOverTime);
    f.Field("_bursts", bursts);
    f.Field("_direction", direction);
    f.Field("_coneAngle", coneAngle);
    f.Field("_radius", radius);
}

// --- Lifecycle ---------------------------------------------------------------------------------

void ParticleSystem::Fields(FieldVisitor& f) { _settings.Fields(f); }

void ParticleSystem::OnEnable() {
    Validate();
    // Registration comes after Validate, so the settings have been repaired before the first step.
    Engine::Get().GetService<AnimationSystem>().Add(*this);
    // Plays this system alone: children that are particle systems decide from their own
    // playOnAwake when they are enabled.
    if (_settings.playOnAwake) Play(false);
}

void ParticleSystem::OnDisable() {
    // Both lookups may give null, in which case there is nothing to be removed from and only the
    // local state is reset.
    if (Engine* e = Engine::TryGet())
        if (auto* s = e->TryGetService<AnimationSystem>()) s->Remove(*this);
    _particles.clear();
    _playing = _emitting = false;
}

void ParticleSystem::Validate() {
    ParticleSettings& s = _settings;
    const std::string who = "ParticleSystem on '" + GetGameObject().Name() + "': ";
    auto range = [&](FloatRange& r, float fallback, const char* what) {
        // The finite tests are needed besides the sign tests, because NaN compares false with
        // everything and would pass as not negative.
        if (!Finite(r.min) || !Finite(r.max) || r.min < 0.0f || r.max < 0.0f) {
            Console::Warning(who + what + " must be 0 or more; using " + std::to_string(fallback));
            r = {fallback, fallback};
        }
        // A reversed range is put in order without a warning: {3, 1} becomes {1, 3}.
        if (r.min > r.max) std::swap(r.min, r.max);
    };
    if (!Finite(s.duration) || s.duration <= 0.0f) {
        Console::Warning(who + "duration must be positive; using 5 s");
        s.duration = 5.0f;
    }
    range(s.startLifetime, 5.0f, "start lifetime");
    range(s.startSpeed, 5.0f, "start speed");
    range(s.startSize, 1.0f, "start size");
    if (s.maxParticles < 0) {
        Console::Warning(who + "max particles must be 0 or more; using 0");
        s.maxParticles = 0;
    }
    if (!Finite(s.rateOverTime) || s.rateOverTime < 0.0f) {
        Console::Warning(who + "rate over time must be 0 or more; using 0");
        s.rateOverTime = 0.0f;
    }
    for (ParticleBurst& b : s.bursts)
        if (b.count < 0 || !Finite(b.time)) {
            Console::Warning(who + "a burst needs a count of 0 or more and a finite time; it is skipped");
            // The burst stays in the list, so the settings keep their number of entries; with a
            // count of 0 it emits nothing.
            b.count = 0;
        }
    if (!Finite(s.gravityModifier)) s.gravityModifier = 0.0f;
    if (!Finite(s.coneAngle)) s.coneAngle = 25.0f;
    s.coneAngle = std::clamp(s.coneAngle, 0.0f, 180.0f);
    if (!Finite(s.radius) || s.radius < 0.0f) s.radius = 0.0f;
    // A direction of almost no length cannot be normalized in EmitOne, so it is replaced here.
    if (!Finite(s.direction.x) || !Finite(s.direction.y) || !Finite(s.direction.z) ||
        glm::length(s.direction) < 1e-6f)
        s.direction = Vectors::Forward;
    // Tint scans the keys in ascending time. The stable sort keeps keys of equal time in their
    // given order, which decides the colours on either side of a hard step.
    std::stable_sort(s.colorOverLifetime.begin(), s.colorOverLifetime.end(),
                     [](const ColorKey& a, const ColorKey& b) { return a.time < b.time; });
}

// --- Control -----------------------------------------------------------------------------------

template <class Fn>
void ParticleSystem::ForSelfAndChildren(bool withChildren, Fn&& fn) {
    if (!withChildren) {
        fn(*this);
        return;
    }
    for (ParticleSystem* s : GetGameObject().GetComponentsInChildren<ParticleSystem>(true)) fn(*s);
}

void ParticleSystem::Play(bool withChildren) {
    ForSelfAndChildren(withChildren, [](ParticleSystem& s) {
        // Returning early keeps the cycle time and the fractional carry of a running system.
        // Otherwise the cycle starts again at 0, and particles still alive are kept.
        if (s._emitting) return;
        s.Validate();
        s._time = 0.0f;
        s._rateCarry = 0.0f;
        s._playing = s._emitting = true;
    });
}

void ParticleSystem::Stop(bool withChildren, ParticleStopBehavior behavior) {
    ForSelfAndChildren(withChildren, [behavior](ParticleSystem& s) {
        s._playing = s._emitting = false;
        if (behavior == ParticleStopBehavior::StopEmittingAndClear) s._particles.clear();
    });
}

void ParticleSystem::Clear(bool withChildren) {
    ForSelfAndChildren(withChildren, [](ParticleSystem& s) {
        s._particles.clear();
        // Once emission has ended, `_playing` only waits for the last particle, so emptying the
        // list ends it at once.
        if (!s._emitting) s._playing = false;
    });
}

bool ParticleSystem::IsAlive(bool withChildren) const {
    if (!withChildren) return _playing || !_particles.empty();
    for (const ParticleSystem* s : GetGameObject().GetComponentsInChildren<ParticleSystem>(true))
        if (s->_playing || !s->_particles.empty()) return true;
    return false;
}

void ParticleSystem::Emit(int count) {
    if (count < 0) {
        Console::Warning("ParticleSystem on '" + GetGameObject().Name() + "': cannot emit a negative count");
        return;
    }
    for (int i = 0; i < count; ++i) EmitOne();
}

Vec3 ParticleSystem::WorldPosition(const Particle& p) const {
    return _settings.simulationSpace == ParticleSimulationSpace::Local
               ? GetTransform().TransformPoint(p.position)
               : p.position;
}

// --- Simulation --------------------------------------------------------------------------------

Color ParticleSystem::Tint(float t) const {
    const auto& keys = _settings.colorOverLifetime;
    if (keys.empty()) return Colors::White;
    if (t <= keys.front().time) return keys.front().color;
    // Finds the first key at or after t and blends from the one before it. With keys at 0 and 0.5,
    // t = 0.25 gives k = 0.5; past the last key, its colour holds.
    for (size_t i = 1; i < keys.size(); ++i) {
        if (t > keys[i].time) continue;
        const float span = keys[i].time - keys[i - 1].time;
        const float k = span > 0.0f ? (t - keys[i - 1].time) / span : 1.0f;
        return glm::mix(keys[i - 1].color, keys[i].color, k);
    }
    return keys.back().color;
}

void ParticleSystem::EmitOne() {
    const ParticleSettings& s = _settings;
    // At the limit new particles are dropped, and older ones are not replaced. A negative limit
    // would become a huge size_t in this cast, hence the clamp to 0 in Validate.
    if (_particles.size() >= static_cast<size_t>(s.maxParticles)) return;
    Particle p;
    // A lifetime of 0 is a valid setting, and the floor keeps age / lifetime in Simulate from
    // dividing by zero. The order of the random draws from here on is part of what a seeded run
    // repeats.
    p.lifetime = std::max(1e-4f, Random::Range(s.startLifetime.min, s.startLifetime.max));
    const float speed = Random::Range(s.startSpeed.min, s.startSpeed.max);
    p.size = Random::Range(s.startSize.min, s.startSize.max);

    // A direction inside the cone, uniform over the cone's cap; the start point on the disc.
    const Vec3 axis = glm::normalize(s.direction);
    // Crossing with a vector nearly parallel to the axis would give almost zero length, so steep
    // axes use Right in place of Up. u and v then span the plane across the axis.
    const Vec3 u = glm::normalize(glm::cross(axis, std::fabs(axis.y) < 0.9f ? Vectors::Up : Vectors::Right));
    const Vec3 v = glm::cross(axis, u);
    // Area on a sphere's cap grows with 1 - cos, so the cosine is drawn evenly, not the angle. For
    // a 60 degree cone, a draw of 0.5 gives cosTheta = 0.75, about 41 degrees off the axis.
    const float cosTheta = 1.0f - Random::Value() * (1.0f - std::cos(glm::radians(s.coneAngle)));
    const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    const float phi = Random::Value() * kTwoPi;
    const Vec3 dir = cosTheta * axis + sinTheta * (std::cos(phi) * u + std::sin(phi) * v);
    Vec3 offset{0.0f};
    if (s.radius > 0.0f) {
        // The square root spreads points evenly over the disc: a draw of 0.25 lands at half the
        // radius, which encloses a quarter of the area.
        const float r = s.radius * std::sqrt(Random::Value());
        const float psi = Random::Value() * kTwoPi;
        offset = r * (std::cos(psi) * u + std::sin(psi) * v);
    }
    if (s.simulationSpace == ParticleSimulationSpace::World) {
        const Transform& t = GetTransform();
        p.position = t.TransformPoint(offset);
        p.velocity = t.TransformDirection(dir) * speed;
    } else {
        p.position = offset;
        p.velocity = dir * speed;
    }
    p.startColor = s.startColor;
    p.color = s.startColor * Tint(0.0f);
    _particles.push_back(p);
}

void ParticleSystem::EmitBursts(float from, float to) {
    // The interval includes `from` but not `to`, so a burst on the border of two steps fires once,
    // in the later one.
    for (const ParticleBurst& b : _settings.bursts)
        if (b.time >= from && b.time < to) Emit(b.count);
}

void ParticleSystem::Simulate(float deltaTime) {
    // Written as a negation so that NaN is turned away along with zero and negative steps.
    if (!(deltaTime > 0.0f)) return;
    const ParticleSettings& s = _settings;
    // Settings may have been edited since Play: fix anything that would break the simulation.
    if (!(s.duration > 0.0f) || s.maxParticles < 0 || !(s.rateOverTime >= 0.0f) ||
        !(s.startLifetime.min >= 0.0f) || !Finite(s.gravityModifier) || !Finite(s.startLifetime.max))
        Validate();

    // Live particles age, fall and fade; the dead are removed in order.
    Vec3 gravity = kGravity * s.gravityModifier;
    // Gravity is a world vector, but Local velocities are in the system's space, so it is turned
    // to match and still pulls down when the system is rotated.
    if (s.simulationSpace == ParticleSimulationSpace::Local)
        gravity = GetTransform().InverseTransformDirection(gravity);
    for (Particle& p : _particles) {
        p.age += deltaTime;
        p.velocity += gravity * deltaTime;
        p.position += p.velocity * deltaTime;
        // Age may pass the lifetime in this step, before the erase below, so the fraction is
        // capped at 1.
        p.color = p.startColor * Tint(std::min(1.0f, p.age / p.lifetime));
    }
    // Erasing before emission frees room under maxParticles, and particles born in this step are
    // first aged in the next.
    std::erase_if(_particles, [](const Particle& p) { return p.age >= p.lifetime; });

    if (_emitting) {
        float left = deltaTime, emitted = 0.0f;
        // Cycle by cycle: a long frame may cross several cycle ends of a looping system.
        for (int guard = 0; left > 0.0f && _emitting && guard < 64; ++guard) {
            const float step = std::min(left, s.duration - _time);
            EmitBursts(_time, _time + step);
            _time += step;
            left -= step;
            emitted += step;
            if (_time >= s.duration) {
                if (s.looping) {
                    _time = 0.0f;
                } else {
                    _time = s.duration;
                    _emitting = false;
                }
            }
        }
        // Fractions carry over between steps: at 25 per second, a step of 0.1 s makes 2.5, so 2
        // are emitted and 0.5 is kept, and the next step emits 3. `emitted` leaves out time after
        // a non-looping system's end.
        _rateCarry += s.rateOverTime * emitted;
        const int n = static_cast<int>(std::floor(_rateCarry));
        _rateCarry -= static_cast<float>(n);
        Emit(n);
    }
    if (!_emitting && _particles.empty()) _playing = false;
}

}  // namespace Platform
