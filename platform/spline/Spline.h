#pragma once
// Spline paths and the follower component that moves objects along them.
//
// Sections: Spline (control points, measures, nearest point) · SplineFollower · registration
//
// A Spline is a smooth curve through all of its control points (centripetal Catmull-Rom, so
// it neither loops nor overshoots at sharp corners), kept in the local space of its object.
// Distances along it are in local units: world units for a path object that is not scaled.
// Its arc-length table is rebuilt on the first query after the points change, so editing
// points is cheap and the next query pays once (about 1 µs per metre of path).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {

enum class SplineSpace : uint8_t { Local, World };

/// A point on a spline, in world space.
struct SplinePoint {
    Vec3 position{0.0f};
    Vec3 tangent{0.0f, 0.0f, 1.0f};  // unit length, towards growing distance
    float distance = 0.0f;           // along the spline from its first point
    float relative = 0.0f;           // distance / length, 0..1
};

class Spline : public Component {
public:
    /// Template fields: "_points" (local control points, [[x, y, z], ...]).
    void Fields(FieldVisitor& f) override;

    // --- Control points ---------------------------------------------------------------
    size_t ControlPointCount() const { return _points.size(); }
    /// In local space; the origin for an index out of range.
    Vec3 ControlPoint(size_t index) const { return index < _points.size() ? _points[index] : Vec3(0.0f); }
    std::span<const Vec3> ControlPoints() const { return _points; }
    /// Replaces every point (local space); points that are not numbers are dropped with a warning.
    void SetControlPoints(std::span<const Vec3> localPoints);
    /// Appends a point at the end of the curve; false (and a warning) for a point that is not a number.
    bool AddControlPoint(Vec3 position, SplineSpace space = SplineSpace::Local);
    bool SetControlPoint(size_t index, Vec3 position, SplineSpace space = SplineSpace::Local);
    /// The last control point the curve passes through; none while there is no curve (fewer
    /// than two points). Every point of this spline is visible, so it is the last point.
    std::optional<size_t> LastVisibleControlPoint() const;
    /// Inserts a point after `index`; after the last visible point this extends the path, and
    /// followers keep their distance from the start. False (and a warning) for a bad index or point.
    bool InsertControlPointAfter(size_t index, Vec3 position, SplineSpace space = SplineSpace::Local);
    /// Grows by one every time the points change.
    uint32_t Version() const { return _version; }

    // --- Measures (world space; distances in local units) -----------------------------
    float Length() const;
    /// The point at `distance` from the start, clamped to the curve.
    SplinePoint AtDistance(float distance) const;
    /// The point at `relative` (0..1) of the length, clamped.
    SplinePoint AtRelative(float relative) const;
    Vec3 PositionAtDistance(float distance) const { return AtDistance(distance).position; }
    Vec3 PositionAtRelative(float relative) const { return AtRelative(relative).position; }
    /// Facing along the curve (+Z on the tangent) with up as close to world up as it gets.
    Quat RotationAtDistance(float distance) const;
    /// Distance along the curve at control point `index` (clamped to the last point).
    float ControlPointDistance(size_t index) const;
    float DistanceToRelative(float distance) const;
    float RelativeToDistance(float relative) const;
    /// The point of the curve nearest to `worldPosition`, with its distance and relative position.
    SplinePoint NearestPoint(Vec3 worldPosition) const;

private:
    struct Segment {
        Vec3 a, b, c, d;       // p(u) = a u³ + b u² + c u + d, u in [0, 1], local space
        uint32_t firstSample;  // index into _samples of u = 0
        uint32_t samples;      // sample intervals (the segment has samples + 1 sample points)
        Vec3 center;           // bounding sphere of the sample points
        float radius;
    };
    struct Sample {
        Vec3 position;   // local
        float distance;  // along the curve
    };
    struct Local {
        Vec3 position;
        Vec3 tangent;
        float distance;
    };

    void Changed();
    void Rebuild() const;
    Local LocalAt(float distance) const;
    Vec3 ToLocal(Vec3 position, SplineSpace space) const;
    SplinePoint ToWorld(const Local& p) const;

    std::vector<Vec3> _points;
    uint32_t _version = 0;

    mutable bool _dirty = true;
    mutable std::vector<Segment> _segments;
    mutable std::vector<Sample> _samples;
    mutable float _length = 0.0f;
};

// ---------------------------------------------------------------------------------------
enum class FollowDirection : uint8_t { Forward, Backward };

/// Moves and turns its object along a spline every frame (in the frame-hook phase): `Speed`
/// units per second, `OffsetRadius` to the side (positive to the right of the path's forward
/// direction, whichever way the follower moves). It stops at either end of the path. The
/// component's enabled flag decides whether it moves the object at all.
class SplineFollower : public Component {
public:
    /// Template fields: "_spline" (path to an object with a Spline), "_speed", "_offsetRadius",
    /// "_direction" ("Forward"/"Backward"), "_ignoreDirection", "_position" (distance) and
    /// "_relativePosition" (0..1, used instead of "_position" when given).
    void Fields(FieldVisitor& f) override;
    void Start() override;
    void Update() override;

    float Speed() const { return _speed; }
    /// Units per second along the path; 0 stops.
    void SetSpeed(float unitsPerSecond);
    float OffsetRadius() const { return _offsetRadius; }
    void SetOffsetRadius(float radius);
    FollowDirection Direction() const { return _direction; }
    void SetDirection(FollowDirection direction) { _direction = direction; }
    bool IgnoreDirection() const { return _ignoreDirection; }
    /// When set, moving backwards keeps the object facing the path's forward direction
    /// (pushed back rather than turned round).
    void SetIgnoreDirection(bool ignore) { _ignoreDirection = ignore; }

    /// The attached spline, or null (never attached, detached or destroyed). Transient.
    Spline* GetSpline() const { return _spline.Get(); }
    /// Attaches a spline, keeping the distance travelled (clamped to its length); null
    /// detaches, and the object keeps its place. Nothing moves until the next update or
    /// position change.
    void SetSpline(Spline* spline);

    /// Distance travelled along the path from its start.
    float Position() const { return _distance; }
    /// Places the follower at `distance` along the path (clamped) and moves the object there now.
    void SetPosition(float distance);
    /// Position as a fraction 0..1 of the path's length (0 without a spline).
    float RelativePosition() const;
    void SetRelativePosition(float relative);
    /// The attached path's length; 0 without one.
    float Length() const;

    /// Puts the object where the follower stands now (done every update).
    void Refresh();

private:
    bool Attached() const;

    Ref<Spline> _spline;
    float _speed = 0.0f;
    float _offsetRadius = 0.0f;
    FollowDirection _direction = FollowDirection::Forward;
    bool _ignoreDirection = false;
    float _distance = 0.0f;
    float _templateRelative = -1.0f;
};

/// Makes "Spline" and "SplineFollower" known to templates.
void RegisterSplineComponents();

}  // namespace Platform
