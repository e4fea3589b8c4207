#pragma once
// Level geometry that follows the level's path: a raised road along the spline (its mesh and
// ground colliders) and decorations placed along both sides. Built when the level wakes, so
// level files only say where the path goes, and extended when the path grows.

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

/// A gap in the road, carried by the piece that needs one (a jump pad's water, a slider's
/// pit): from the point of the path nearest this object, `_length` units further along it.
class TrackGap : public Platform::Component {
public:
    float Length() const { return _length; }
    void Fields(Platform::FieldVisitor& f) override { f.Field("_length", _length); }

private:
    float _length = 1.0f;
};

/// A road of `_width` along the path: top and sides as one mesh on this object (drawn with
/// this object's MeshRenderer material), with curbs on both edges and box colliders on the
/// "Ground" layer every few metres. Gaps are left open: no road, curb or collider there, the
/// road's ends closed on both sides. They come from `_gaps` ([from, to] distances along the
/// path) and from every TrackGap in the level (those made after the road woke are seen in the
/// first late frame). A path that cannot make a road (missing, fewer than two points, no
/// finite length) refuses the level it is built in.
///
/// The road follows the path as it grows: when the path's points change (a finale appending a
/// sector), the road is rebuilt in the late-frame phase of that frame, with the TrackGaps the
/// level holds by then. A gap once seen stays open even after its piece is gone. Colliders of
/// the stretch that did not change are kept, so bodies resting on the road are not disturbed.
class TrackBuilder : public Platform::Component {
public:
    void Awake() override;
    void LateUpdate() override;
    void Fields(Platform::FieldVisitor& f) override;

    /// Why `path` cannot make a road, or empty.
    static std::string RoadProblem(const Platform::Spline* path);

    /// Metres of path the road covers (0 before it is built).
    float BuiltLength() const { return _builtLength; }

private:
    struct ColliderPiece {
        Platform::Vec2 span;  // [from, to] along the path
        Platform::Ref<Platform::GameObject> object;
    };

    void Build(const Platform::Spline& path, float unchangedUpTo);
    void BuildRoad(const Platform::Spline& path, const std::vector<Platform::Vec2>& runs);
    void BuildCurbs(const Platform::Spline& path, const std::vector<Platform::Vec2>& runs);
    /// Rebuilds the collider pieces that are new or reach past `unchangedUpTo`.
    void BuildColliders(const Platform::Spline& path, const std::vector<Platform::Vec2>& runs,
                        float unchangedUpTo);
    /// The stretches of path ([from, to]) outside the gaps.
    std::vector<Platform::Vec2> Runs(float length) const;
    /// Adds the level's TrackGaps not seen yet; returns where the first new one starts
    /// (the path's length when there is none).
    float GatherGaps(const Platform::Spline& path);
    bool HasUnseenGaps();
    /// The root of the level this road belongs to.
    Platform::GameObject& Level();

    Platform::Ref<Platform::Spline> _path;
    float _width = 6.0f;
    float _thickness = 0.6f;
    float _step = 0.5f;
    float _colliderLength = 3.0f;
    float _curbWidth = 0.35f;
    float _curbHeight = 0.2f;
    std::shared_ptr<Platform::Material> _curbMaterial;
    std::vector<Platform::Vec2> _gaps;

    std::vector<Platform::Vec2> _seenGaps;  // from TrackGaps, kept once seen
    std::vector<Platform::Ref<TrackGap>> _seenGapPieces;
    std::vector<Platform::Vec3> _builtPoints;  // the path's control points the road was built on
    uint32_t _builtVersion = 0;
    bool _lookedAfterWake = false;
    float _builtLength = 0.0f;
    Platform::Ref<Platform::GameObject> _curbs[2];
    Platform::Ref<Platform::GameObject> _colliderHolder;
    std::vector<ColliderPiece> _colliderPieces;
    static constexpr float kMaxRoadSamples = 20000.0f;
};

/// Instantiates templates along both sides of the path: one every `_spacing` metres (with a
/// little random spread), `_sideOffset` from the centre, cycling through `_prefabs`. The same
/// seed places them the same way every time. When the path grows, the decorations go on along
/// the new stretch (checked in the late-frame phase). More decorations than a level may hold
/// refuse the level; a template that cannot be built is skipped after its first error.
class PathDecorator : public Platform::Component {
public:
    void Awake() override;
    void LateUpdate() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    /// Places decorations from `_next` up to the path's end less `_endMargin`.
    void PlaceUpToEnd(const Platform::Spline& path);
    float Next01();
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

    uint64_t _random = 0;
    size_t _pick = 0;
    float _next = 0.0f;
    uint32_t _placedVersion = 0;
    bool _placing = false;
    std::vector<bool> _broken;  // per template: failed once, not retried
    size_t _brokenCount = 0;
};

}  // namespace Brawnfield
