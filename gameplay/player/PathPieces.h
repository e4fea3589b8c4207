#pragma once
// Small level pieces around the player's path: the path's editor bookkeeping and the
// triggers that make the player splash.

#include <span>

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"

namespace Brawnfield {

/// Holds the level's path objects for the editor; does nothing at run time.
class PathController : public Platform::Component {
public:
    Platform::GameObject* Generator() const { return _generator.Get(); }
    Platform::GameObject* MeshParent() const { return _meshParent.Get(); }
    Platform::GameObject* Path() const { return _path.Get(); }

    void Fields(Platform::FieldVisitor& f) override {
        f.Field("_generator", _generator);
        f.Field("_meshParent", _meshParent);
        f.Field("_path", _path);
    }

private:
    Platform::Ref<Platform::GameObject> _generator;
    Platform::Ref<Platform::GameObject> _meshParent;
    Platform::Ref<Platform::GameObject> _path;
};

enum class ParticleType { WaterSplash = 0 };
inline std::span<const Platform::EnumName> EnumNames(ParticleType) {
    static constexpr Platform::EnumName names[] = {{"WaterSplash", 0}};
    return names;
}

/// On a trigger tagged "ParticleTrigger": the player makes this effect once when it enters.
class ParticleTrigger : public Platform::Component {
public:
    bool Activated = false;
    ParticleType Type = ParticleType::WaterSplash;

    void Fields(Platform::FieldVisitor& f) override {
        f.Field("Activated", Activated);
        f.Field("Type", Type);
    }
};

}  // namespace Brawnfield
