/*
 * Fills a level with copies of templates set along its path. Fields reads the entries and checks
 * them, so Awake can count and space the copies it loads without testing the numbers again. Awake
 * makes each copy under this object and hands it to Place, which turns a distance and a side
 * offset into a spot on the path. References to the copies stay in `_placed`, and Placed resolves
 * them on request.
 */
#include "gameplay/level/TrackPieces.h"

#include <cmath>

#include "platform/core/Console.h"
#include "platform/core/Resources.h"
#include "platform/spline/Spline.h"

namespace Brawnfield {

using Platform::Vec3;

namespace {
constexpr int kMaxCopies = 500;
}

// The checks run on reading only and form one chain, so an entry reports just its first problem.
// `at` starts as -1, which makes an entry without it fail; the negated comparisons also catch NaN.
void TrackPiece::Fields(Platform::FieldVisitor& f) {
    f.Field("template", templateRef);
    f.Field("at", at);
    f.Field("offset", offset);
    f.Field("count", count);
    f.Field("spacing", spacing);
    if (f.Writing()) return;
    if (!templateRef) {
        f.Fail("a piece needs \"template\" (the template to place, e.g. \"Prefabs/Pickups/Money\")");
    } else if (!Platform::Resources::TemplateExists(templateRef.path)) {
        f.Fail("the piece's template '" + templateRef.path + "' does not exist (no " + templateRef.path +
               ".json under the resources)");
    } else if (!(at >= 0.0f) || !std::isfinite(at)) {
        f.Fail("a piece needs \"at\", its distance along the path in metres (0 or more)");
    } else if (!std::isfinite(offset)) {
        f.Fail("\"offset\" must be a number of metres");
    } else if (count < 1 || count > kMaxCopies) {
        f.Fail("\"count\" must be 1.." + std::to_string(kMaxCopies));
    } else if (!(spacing > 0.0f) || !std::isfinite(spacing)) {
        f.Fail("\"spacing\" must be more than 0 metres");
    }
}

void TrackPieces::Fields(Platform::FieldVisitor& f) {
    f.Field("_path", _path);
    f.Field("_pieces", _pieces);
}

std::vector<Platform::GameObject*> TrackPieces::Placed() const {
    std::vector<Platform::GameObject*> out;
    // Copies that are gone by now are left out, so an index in the result need not match one in
    // `_placed`.
    for (const auto& ref : _placed)
        if (Platform::GameObject* o = ref.Get()) out.push_back(o);
    return out;
}

void TrackPieces::Awake() {
    const Platform::Spline* path = _path.Get();
    if (!path) {
        Platform::Console::Error("TrackPieces on '" + GetGameObject().Name() +
                                 "' needs \"_path\" (the level's path); nothing is placed");
        return;
    }
    for (const TrackPiece& piece : _pieces) {
        for (int i = 0; i < piece.count; ++i) {
            auto built = piece.templateRef.Instantiate(&GetGameObject());
            // The loader has logged the template and its problem: a broken one is not tried again,
            // and a level past its object cap stops here.
            if (!built) {
                if (Platform::Resources::BuildRefused()) return;
                break;
            }
            Platform::GameObject* copy = *built;
            // With `at` 8, `spacing` 1.5 and `count` 5 the distances are 8, 9.5, 11, 12.5 and 14.
            Place(*copy, *path, piece.at + piece.spacing * static_cast<float>(i), piece.offset);
            _placed.emplace_back(copy);
        }
    }
}

void TrackPieces::Place(Platform::GameObject& copy, const Platform::Spline& path, float distance,
                        float offset) const {
    if (auto* follower = copy.GetComponent<Platform::SplineFollower>()) {
        // The follower gets its spline and offset before its distance, and the early return leaves
        // the transform to it.
        follower->SetSpline(const_cast<Platform::Spline*>(&path));
        follower->SetOffsetRadius(offset);
        follower->SetPosition(distance);
        return;
    }
    const Platform::SplinePoint p = path.AtDistance(distance);
    // A path heading along +z gives +x here, so a positive offset goes right. A vertical tangent
    // gives a near-zero cross product that cannot be normalised, hence the fixed fallback.
    Vec3 right = glm::cross(Platform::Vectors::Up, p.tangent);
    right = glm::length(right) > 1e-6f ? glm::normalize(right) : Platform::Vectors::Right;
    copy.GetTransform().SetPosition(p.position + right * offset);
    copy.GetTransform().SetRotation(Platform::LookRotation(p.tangent, Platform::Vectors::Up));
}

}  // namespace Brawnfield
