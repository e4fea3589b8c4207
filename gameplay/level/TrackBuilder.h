#pragma once
// Level geometry that follows the level's path: a raised road along the spline (its mesh and
// ground colliders) and decorations placed along both sides. Built once, when the level wakes,
// so level files only say where the path goes.

#include <string>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"

namespace Platform {
class Spline;
class Material;
}  // namespace Platform

namespace Brawnfield {

/// A road of `_width` along the path: top and sides as one mesh on this object (drawn with
/// this object's MeshRenderer material), with curbs on both edges and box colliders on the
/// "Ground" layer every few metres. Gaps are left open: no road, curb or collider there, the
/// road's ends closed on both sides. They come from `_gaps` ([from, to] distances along the
/// path) and from every TrackGap in the level when the road is built (pieces that TrackPieces
/// makes later are not seen). A path that cannot make a road (missing, fewer than two points,
/// no finite length) refuses the level it is built in.
class TrackBuilder : public Platform::Component {
public:
    void Awake() override;
    void Fields(Platform::FieldVisitor& f) override;

    /// Why `path` cannot make a road, or empty.
    static std::string RoadProblem(const Platform::Spline* path);

    /// Metres of path the road covers (0 before it is built).
    float BuiltLength() const { return _builtLength; }

private:
    void BuildRoad(const Platform::Spline& path);
    void BuildCurbs(const Platform::Spline& path);
    void BuildColliders(const Platform::Spline& path);
    /// The stretches of path ([from, to]) outside the gaps.
    std::vector<Platform::Vec2> Runs(float length) const;
    /// Adds the level's TrackGaps to `_gaps`.
    void GatherGaps(const Platform::Spline& path);

    Platform::Ref<Platform::Spline> _path;
    float _width = 6.0f;
    float _thickness = 0.6f;
    float _step = 0.5f;
    float _colliderLength = 3.0f;
    float _curbWidth = 0.35f;
    float _curbHeight = 0.2f;
    std::shared_ptr<Platform::Material> _curbMaterial;
    std::vector<Platform::Vec2> _gaps;
    float _builtLength = 0.0f;
    static constexpr float kMaxRoadSamples = 20000.0f;
};

/// A gap in the road, carried by the piece that needs one (a jump pad's water, a slider's
/// pit): from the point of the path nearest this object, `_length` units further along it.
class TrackGap : public Platform::Component {
public:
    float Length() const { return _length; }
    void Fields(Platform::FieldVisitor& f) override { f.Field("_length", _length); }

private:
    float _length = 1.0f;
};

/// Instantiates templates along both sides of the path: one every `_spacing` metres (with a
/// little random spread), `_sideOffset` from the centre, cycling through `_prefabs`. The same
/// seed places them the same way every time. More decorations than a level may hold refuse
/// the level; a template that cannot be built is skipped after its first error.
class PathDecorator : public Platform::Component {
public:
    void Awake() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    /// Placements along each side, as Awake makes them.
    double Rows() const;
    /// Why the decorations would not fit a level, or empty.
    std::string CountProblem() const;

    Platform::Ref<Platform::Spline> _path;
    std::vector<Platform::TemplateRef> _prefabs;
    float _spacing = 6.0f;
    float _sideOffset = 6.0f;
    float _spread = 2.0f;
    float _start = 4.0f;
    float _endMargin = 4.0f;
    int _seed = 1;
    bool _bothSides = true;
};

}  // namespace Brawnfield
