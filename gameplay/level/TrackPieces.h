#pragma once
// Pieces of a level laid along its path: pickups, door sets, mass blocks, drop points, any
// template. Each entry of "_pieces" places `count` copies of a template, the first `at` metres
// along the path and the others `spacing` further each, `offset` to the right of the centre
// (negative: to the left):
//
//     { "type": "TrackPieces", "_path": "Path", "_pieces": [
//         { "template": "Prefabs/Pickups/Money", "at": 8, "count": 5, "spacing": 1.5, "offset": -1 },
//         { "template": "Prefabs/Doors/DoorSet", "at": 40 } ] }
//
// A copy with its own SplineFollower rides on the path (the follower is attached and placed);
// any other copy is put on the path's point, facing along it. The copies are made when the
// level wakes, under this object. An entry without "template" or "at", or naming a template
// that does not exist, refuses the whole level file with the entry's JSON location.

#include <string>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"

namespace Platform {
class Spline;
}

namespace Brawnfield {

struct TrackPiece {
    Platform::TemplateRef templateRef;
    float at = -1.0f;
    float offset = 0.0f;
    int count = 1;
    float spacing = 1.0f;

    void Fields(Platform::FieldVisitor& f);
};

class TrackPieces : public Platform::Component {
public:
    const std::vector<TrackPiece>& Pieces() const { return _pieces; }
    /// The copies made, in placing order. Transient.
    std::vector<Platform::GameObject*> Placed() const;

    void Awake() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void Place(Platform::GameObject& copy, const Platform::Spline& path, float distance, float offset) const;

    Platform::Ref<Platform::Spline> _path;
    std::vector<TrackPiece> _pieces;
    std::vector<Platform::Ref<Platform::GameObject>> _placed;
};

}  // namespace Brawnfield
