/*
 * Steps registered animators, particle systems and follow cameras through one list of weak-style
 * references per kind. Components may come and go while a list is being walked: additions go to
 * the end, and removals only clear their entry until Walk compacts the list.
 */
#include "platform/animation/Animation.h"

#include <algorithm>

#include "platform/animation/Animator.h"
#include "platform/animation/FollowCamera.h"
#include "platform/animation/FootIK.h"
#include "platform/animation/ParticleSystem.h"
#include "platform/core/ComponentRegistry.h"

namespace Platform {

namespace {

// A second entry for the same item would step it twice per frame.
template <class T>
void AddOnce(std::vector<Ref<T>>& list, T& item) {
    for (const auto& r : list)
        if (r.Get() == &item) return;
    list.emplace_back(&item);
}

template <class T>
void RemoveFrom(std::vector<Ref<T>>& list, T& item) {
    // Erasing here would shift the entries under a Walk in progress and make it skip one.
    for (auto& r : list)
        if (r.Get() == &item) r.Reset();  // compacted after the walk
}

/// Calls fn on every live entry registered before the walk, then drops the dead entries.
template <class T, class Fn>
void Walk(std::vector<Ref<T>>& list, Fn&& fn) {
    // The count is fixed first, so items added by `fn` wait for the next walk; indexing stays
    // valid when the vector reallocates.
    const size_t count = list.size();
    for (size_t i = 0; i < count; ++i)
        if (T* item = list[i].Get(); item && item->IsActiveAndEnabled()) fn(*item);
    std::erase_if(list, [](const Ref<T>& r) { return !r; });
}

}  // namespace

void AnimationSystem::Add(Animator& animator) { AddOnce(_animators, animator); }
void AnimationSystem::Remove(Animator& animator) { RemoveFrom(_animators, animator); }
void AnimationSystem::Add(ParticleSystem& system) { AddOnce(_particleSystems, system); }
void AnimationSystem::Remove(ParticleSystem& system) { RemoveFrom(_particleSystems, system); }
void AnimationSystem::Add(FollowCamera& camera) { AddOnce(_cameras, camera); }
void AnimationSystem::Remove(FollowCamera& camera) { RemoveFrom(_cameras, camera); }

void AnimationSystem::OnFrame(float deltaTime) {
    Walk(_animators, [deltaTime](Animator& a) { a.Advance(deltaTime); });
    // Particle systems can opt out of scaled time, for instance to keep running while the game is
    // slowed.
    const float unscaled = Engine::Get().UnscaledDeltaTime();
    Walk(_particleSystems, [deltaTime, unscaled](ParticleSystem& p) {
        p.Simulate(p.Settings().useUnscaledTime ? unscaled : deltaTime);
    });
}

void AnimationSystem::OnLateFrame() {
    const float deltaTime = Engine::Get().DeltaTime();
    Walk(_cameras, [deltaTime](FollowCamera& c) { c.LateStep(deltaTime); });
}

void RegisterAnimationComponents() {
    ComponentRegistry::Register<Animator>("Animator");
    ComponentRegistry::Register<FootIK>("FootIK");
    ComponentRegistry::Register<ParticleSystem>("ParticleSystem");
    ComponentRegistry::Register<FollowCamera>("FollowCamera");
}

}  // namespace Platform
