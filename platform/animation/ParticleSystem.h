#pragma once
// ParticleSystem: a headless particle simulation the renderer draws from (Particles()).
//
// Emission runs while the system plays: `rateOverTime` particles per second plus bursts at
// fixed times of each cycle of `duration` seconds (cycles repeat while `looping`). Each
// particle starts at the system (or on a disc of `radius`) moving along `direction` within a
// cone of `coneAngle` degrees, with a lifetime, speed and size drawn from their ranges and the
// start colour; gravity × `gravityModifier` pulls it and `colorOverLifetime` tints it. Random
// draws come from the engine's Random, so a seeded run repeats exactly.
//
// Simulation space: Local particles move with the system's transform (positions are in its
// local space); World particles stay where they were emitted. WorldPosition() gives either in
// world space.
//
// Lifecycle: a system with playOnAwake plays when enabled; disabling it stops and clears it.
// A non-looping system stops emitting after `duration` and stops playing once its last
// particle dies.
//
// Template fields: "_duration", "_looping", "_playOnAwake", "_startLifetime", "_startSpeed",
// "_startSize" (a number or [min, max]), "_startColor", "_colorOverLifetime" ([{"Time": t,
// "Color": c}]), "_gravityModifier", "_maxParticles", "_simulationSpace" ("Local"/"World"),
// "_useUnscaledTime", "_rateOverTime", "_bursts" ([{"Time": t, "Count": n}]), "_direction",
// "_coneAngle", "_radius".

#include <span>
#include <vector>

#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {

enum class ParticleSimulationSpace { Local, World };
std::span<const EnumName> EnumNames(ParticleSimulationSpace);

enum class ParticleStopBehavior { StopEmitting, StopEmittingAndClear };

/// A value drawn uniformly from [min, max] per particle; one number in a template sets both
/// (written back as [min, max]).
struct FloatRange {
    float min = 0.0f;
    float max = 0.0f;
};
void VisitField(FieldVisitor& v, FloatRange& range);

struct ParticleBurst {
    float time = 0.0f;  // seconds into each cycle
    int count = 10;
    void Fields(FieldVisitor& f);
};

struct ColorKey {
    float time = 0.0f;  // 0..1 of the particle's lifetime
    Color color = Colors::White;
    void Fields(FieldVisitor& f);
};

struct ParticleSettings {
    float duration = 5.0f;
    bool looping = true;
    bool playOnAwake = true;
    FloatRange startLifetime{5.0f, 5.0f};
    FloatRange startSpeed{5.0f, 5.0f};
    FloatRange startSize{1.0f, 1.0f};
    Color startColor = Colors::White;
    std::vector<ColorKey> colorOverLifetime;  // multiplies the start colour; empty: none
    float gravityModifier = 0.0f;
    int maxParticles = 1000;
    ParticleSimulationSpace simulationSpace = ParticleSimulationSpace::Local;
    bool useUnscaledTime = false;
    float rateOverTime = 10.0f;
    std::vector<ParticleBurst> bursts;
    Vec3 direction = Vectors::Forward;  // in the system's local space
    float coneAngle = 25.0f;
    float radius = 0.0f;
    void Fields(FieldVisitor& f);
};

struct Particle {
    Vec3 position{0.0f};  // in the simulation space
    Vec3 velocity{0.0f};
    Color color = Colors::White;
    Color startColor = Colors::White;
    float size = 1.0f;
    float age = 0.0f;
    float lifetime = 1.0f;
};

class ParticleSystem final : public Component {
public:
    /// Starts (or resumes) emission; playing already does nothing. Children's systems too.
    void Play(bool withChildren = true);
    /// Stops emitting; live particles finish their lives unless cleared.
    void Stop(bool withChildren = true, ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
    /// Removes every live particle (emission goes on if playing).
    void Clear(bool withChildren = true);
    /// Emits `count` particles now, whether playing or not.
    void Emit(int count);

    bool IsPlaying() const { return _playing; }
    bool IsEmitting() const { return _emitting; }
    /// Playing or still holding particles (with children: any of them).
    bool IsAlive(bool withChildren = true) const;
    size_t ParticleCount() const { return _particles.size(); }
    /// The live particles. Transient: changes every frame.
    std::span<const Particle> Particles() const { return _particles; }
    Vec3 WorldPosition(const Particle& p) const;
    /// Seconds into the current cycle.
    float Time() const { return _time; }

    /// The settings; changes apply to particles emitted from then on.
    ParticleSettings& Settings() { return _settings; }
    const ParticleSettings& Settings() const { return _settings; }

    /// Advances the simulation. Called by the AnimationSystem each frame while enabled.
    void Simulate(float deltaTime);

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void Validate();
    void EmitBursts(float from, float to);
    void EmitOne();
    Color Tint(float lifeFraction) const;
    template <class Fn>
    void ForSelfAndChildren(bool withChildren, Fn&& fn);

    ParticleSettings _settings;
    std::vector<Particle> _particles;
    float _time = 0.0f;
    float _rateCarry = 0.0f;
    bool _playing = false;
    bool _emitting = false;
};

}  // namespace Platform
