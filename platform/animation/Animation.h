#pragma once
// The animation service: steps the headless animation models each frame. The renderer draws
// from the state they expose; nothing here touches the GPU.
//
// Per frame (see Engine.h for the frame order):
//   OnFrame      animators advance and take transitions; particle systems simulate
//   LateUpdate   FootIK solves the legs on the posed bones (a component hook)
//   OnLateFrame  follow cameras move after everything else has moved
//
// Components register themselves while enabled; a disabled component is not stepped.

#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Object.h"

namespace Platform {

class Animator;
class ParticleSystem;
class FollowCamera;

class AnimationSystem final : public EngineService {
public:
    void OnFrame(float deltaTime) override;
    void OnLateFrame() override;

    // Called by the components from OnEnable/OnDisable.
    void Add(Animator& animator);
    void Remove(Animator& animator);
    void Add(ParticleSystem& system);
    void Remove(ParticleSystem& system);
    void Add(FollowCamera& camera);
    void Remove(FollowCamera& camera);

private:
    std::vector<Ref<Animator>> _animators;
    std::vector<Ref<ParticleSystem>> _particleSystems;
    std::vector<Ref<FollowCamera>> _cameras;
};

/// Registers the animation components for templates: "Animator", "FootIK", "ParticleSystem",
/// "FollowCamera".
void RegisterAnimationComponents();

}  // namespace Platform
