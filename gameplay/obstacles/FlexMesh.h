#pragma once
// Springy obstacle parts drawn with a blend shape: FlexMesh builds, when it wakes, a mesh with one
// shape ("Flex", index 0) for the SkinnedMeshRenderer on its object, so that weight 100 shows the
// part fully pressed: a springboard whose free end bends down, or a round trampoline mat whose
// middle dips. Flex() plays the bounce the jump pad and the trampoline share.
//
// Template fields: "_shape" ("Board" or "Mat"), "_size" (board: width, thickness, length; mat:
// diameter, thickness, unused), "_depth" (how far the flex moves the surface), "_segments".

#include <span>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Mesh;
class SkinnedMeshRenderer;
}  // namespace Platform

namespace Brawnfield {

enum class FlexShape { Board = 0, Mat = 1 };
std::span<const Platform::EnumName> EnumNames(FlexShape);

class FlexMesh : public Platform::Component {
public:
    /// The board or the mat, with its "Flex" shape; a new mesh on every call.
    static std::shared_ptr<Platform::Mesh> Build(FlexShape shape, Platform::Vec3 size, float depth,
                                                 int segments);

    void Awake() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    FlexShape _shape = FlexShape::Board;
    Platform::Vec3 _size{1.6f, 0.15f, 2.0f};
    float _depth = 0.35f;
    int _segments = 12;
};

/// Blend shape 0 of `renderer` from 0 to 100 over 0.1 s, then back to 0 over 0.1 s; `then` runs
/// once it is back. The sequence (returned, to kill early) stops if the renderer is destroyed.
Platform::SequenceHandle Flex(Platform::SkinnedMeshRenderer& renderer, Platform::TweenCallback then = {});

}  // namespace Brawnfield
