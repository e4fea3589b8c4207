/*
 * Turns a list of control points into a smooth curve that can be read by distance, and moves
 * objects along it. Edits only mark the curve dirty; the next query rebuilds one cubic segment per
 * pair of neighbouring points and a table of samples with their running length. Queries work in
 * local space through that table and convert the result to world space last, so distances and
 * lengths are in local units. The follower keeps a distance, moves it each frame and asks the
 * spline for the matching position and tangent.
 */
#include "platform/spline/Spline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Console.h"
#include "platform/core/Fields.h"
#include "platform/core/Format.h"
#include "platform/core/Time.h"

namespace Platform {

namespace {

constexpr float kSampleSpacing = 0.2f;  // arc-length table resolution, local units
constexpr uint32_t kMinSamples = 8;
constexpr uint32_t kMaxSamples = 1024;

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 Eval(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, float u) {
    return ((a * u + b) * u + c) * u + d;
}
Vec3 Deriv(const Vec3& a, const Vec3& b, const Vec3& c, float u) { return (3.0f * a * u + 2.0f * b) * u + c; }

// (p1 - p0) / t, or zero when the knot interval vanishes (coincident points).
Vec3 Slope(Vec3 p0, Vec3 p1, float t) { return t > 1e-6f ? (p1 - p0) / t : Vec3(0.0f); }

constexpr EnumName kDirectionNames[] = {{"Forward", 0}, {"Backward", 1}};

}  // namespace

std::span<const EnumName> EnumNames(FollowDirection) { return kDirectionNames; }

// --- Spline: control points -------------------------------------------------------------------

void Spline::Fields(FieldVisitor& f) {
    f.Field("_points", _points);
    // The visitor may have replaced the points, so the table is marked stale after the visit, not
    // before.
    Changed();
}

void Spline::Changed() {
    ++_version;
    _dirty = true;
}

Vec3 Spline::ToLocal(Vec3 position, SplineSpace space) const {
    return space == SplineSpace::World ? GetTransform().InverseTransformPoint(position) : position;
}

// The points kept stay in order, but a rejected one shifts the later ones down: if the second of
// three is bad, the third becomes point 1.
void Spline::SetControlPoints(std::span<const Vec3> localPoints) {
    _points.clear();
    size_t rejected = 0;
    for (const Vec3& p : localPoints) {
        if (Finite(p))
            _points.push_back(p);
        else
            ++rejected;
    }
    if (rejected > 0)
        Console::Warning(Format("Spline \"{0}\": {1} control points are not numbers and were left out",
                                GetGameObject().Name(), rejected));
    Changed();
}

bool Spline::AddControlPoint(Vec3 position, SplineSpace space) {
    if (!Finite(position)) {
        Console::Warning(
            Format("Spline \"{0}\": a control point must be a number; not added", GetGameObject().Name()));
        return false;
    }
    _points.push_back(ToLocal(position, space));
    Changed();
    return true;
}

bool Spline::SetControlPoint(size_t index, Vec3 position, SplineSpace space) {
    if (index >= _points.size() || !Finite(position)) {
        Console::Warning(Format("Spline \"{0}\": cannot set control point {1} of {2}", GetGameObject().Name(),
                                index, _points.size()));
        return false;
    }
    _points[index] = ToLocal(position, space);
    Changed();
    return true;
}

std::optional<size_t> Spline::LastVisibleControlPoint() const {
    if (_points.size() < 2) return std::nullopt;
    return _points.size() - 1;
}

bool Spline::InsertControlPointAfter(size_t index, Vec3 position, SplineSpace space) {
    if (index >= _points.size() || !Finite(position)) {
        Console::Warning(Format("Spline \"{0}\": cannot insert a control point after point {1} of {2}",
                                GetGameObject().Name(), index, _points.size()));
        return false;
    }
    _points.insert(_points.begin() + static_cast<std::ptrdiff_t>(index) + 1, ToLocal(position, space));
    Changed();
    return true;
}

// --- Spline: arc-length table ------------------------------------------------------------------

void Spline::Rebuild() const {
    // Runs from const queries and writes their cached members. Everything is cleared first, so
    // zero points leave no segments, no samples and length 0.
    _dirty = false;
    _segments.clear();
    _samples.clear();
    _length = 0.0f;
    const size_t n = _points.size();
    if (n == 0) return;
    if (n == 1) {
        _samples.push_back({_points[0], 0.0f});
        return;
    }
    // `point` may be asked for one index beyond either end and reflects the neighbour through the
    // end point: points at x = 0 and 2 give -2 for index -1. This needs at least two points, which
    // the returns above ensure.
    auto point = [&](ptrdiff_t i) -> Vec3 {
        // Mirrored end points keep the first and last segments' ends natural.
        if (i < 0) return 2.0f * _points[0] - _points[1];
        if (i >= static_cast<ptrdiff_t>(n)) return 2.0f * _points[n - 1] - _points[n - 2];
        return _points[static_cast<size_t>(i)];
    };
    _segments.reserve(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        const auto k = static_cast<ptrdiff_t>(i);
        const Vec3 p0 = point(k - 1), p1 = point(k), p2 = point(k + 1), p3 = point(k + 2);
        // Centripetal knot intervals: square roots of the chord lengths.
        const float t01 = std::sqrt(glm::length(p1 - p0));
        const float t12 = std::sqrt(glm::length(p2 - p1));
        const float t23 = std::sqrt(glm::length(p3 - p2));
        Vec3 m1(0.0f), m2(0.0f);
        if (t12 > 1e-6f) {
            // The tangents are scaled by t12 because u covers the interval as 0 to 1. For points
            // evenly spaced at x = 0, 1, 2, 3 each interval is 1, so m1 = 1 + 1 * (1 - 2 / 2) = 1,
            // and m2 is the same.
            m1 = (p2 - p1) + t12 * (Slope(p0, p1, t01) - Slope(p0, p2, t01 + t12));
            m2 = (p2 - p1) + t12 * (Slope(p2, p3, t23) - Slope(p1, p3, t12 + t23));
        }
        Segment s{};
        // Hermite form: the curve passes p1 with tangent m1 at u = 0 and p2 with tangent m2 at u =
        // 1. The evenly spaced points above give a = b = 0 and c = 1, a straight line.
        s.a = 2.0f * (p1 - p2) + m1 + m2;
        s.b = -3.0f * (p1 - p2) - 2.0f * m1 - m2;
        s.c = m1;
        s.d = p1;
        // Clamped as a float: a chord too long for the integer (or not finite) converts to the cap.
        const float wanted = std::ceil(glm::length(p2 - p1) / kSampleSpacing);
        // A chord of 3.1 gets 16 samples, one of 1 the minimum of 8 and one of 300 the cap of
        // 1024. The comparisons are negated so that NaN takes the first branch, the minimum, and
        // does not reach the cast.
        s.samples = !(wanted > static_cast<float>(kMinSamples))   ? kMinSamples
                    : !(wanted < static_cast<float>(kMaxSamples)) ? kMaxSamples
                                                                  : static_cast<uint32_t>(wanted);
        // Neighbouring segments share the sample between them. If the first segment has 8
        // intervals it stores samples 0 to 8; the second starts at 9 - 1 = 8 and adds its own from
        // j = 1. Each segment thus covers samples + 1 entries from `firstSample`.
        s.firstSample = static_cast<uint32_t>(_samples.size()) - (i == 0 ? 0u : 1u);
        Vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
        for (uint32_t j = (i == 0 ? 0u : 1u); j <= s.samples; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(s.samples);
            const Vec3 p = Eval(s.a, s.b, s.c, s.d, u);
            if (!_samples.empty()) _length += glm::length(p - _samples.back().position);
            _samples.push_back({p, _length});
        }
        for (uint32_t j = 0; j <= s.samples; ++j) {
            lo = glm::min(lo, _samples[s.firstSample + j].position);
            hi = glm::max(hi, _samples[s.firstSample + j].position);
        }
        // A sphere around the box of the samples. It also holds the straight chords between them,
        // which NearestPoint() measures against when it skips segments.
        s.center = (lo + hi) * 0.5f;
        s.radius = glm::length(hi - lo) * 0.5f;
        _segments.push_back(s);
    }
}

float Spline::Length() const {
    if (_dirty) Rebuild();
    return _length;
}

Spline::Local Spline::LocalAt(float distance) const {
    if (_dirty) Rebuild();
    if (_segments.empty()) {
        const Vec3 p = _samples.empty() ? Vec3(0.0f) : _samples[0].position;
        return {p, Vectors::Forward, 0.0f};
    }
    if (!(distance > 0.0f)) distance = 0.0f;  // NaN reads as the start
    if (distance > _length) distance = _length;
    // The sample interval holding `distance`, then the curve parameter inside it.
    const auto it = std::upper_bound(_samples.begin(), _samples.end(), distance,
                                     [](float d, const Sample& s) { return d < s.distance; });
    // `hi` is the first sample beyond `distance`, or the last one at the end, and `lo` is the one
    // before: with samples at 0, 0.2 and 0.4, distance 0.3 gives hi = 2 and lo = 1.
    size_t hi = static_cast<size_t>(it - _samples.begin());
    if (hi >= _samples.size()) hi = _samples.size() - 1;
    if (hi == 0) hi = 1;
    const size_t lo = hi - 1;
    // Finds the last segment that starts at or before `lo`. The first segment starts at sample 0,
    // so `seg - 1` exists.
    const auto seg = std::upper_bound(_segments.begin(), _segments.end(), lo,
                                      [](size_t i, const Segment& s) { return i < s.firstSample; });
    const Segment& s = *(seg - 1);
    const float span = _samples[hi].distance - _samples[lo].distance;
    const float f = span > 0.0f ? (distance - _samples[lo].distance) / span : 0.0f;
    // With lo = 10, firstSample = 8, f = 0.5 and 16 samples, u is 2.5 / 16 = 0.15625.
    const float u = (static_cast<float>(lo - s.firstSample) + f) / static_cast<float>(s.samples);
    Vec3 tangent = Deriv(s.a, s.b, s.c, u);
    // The derivative can vanish, as it does between coincident points. The chord between the two
    // samples is tried next, then the fixed forward axis, so the normalization below has a
    // direction to work on.
    if (glm::length(tangent) < 1e-6f) tangent = _samples[hi].position - _samples[lo].position;
    tangent = glm::length(tangent) > 1e-6f ? glm::normalize(tangent) : Vectors::Forward;
    return {Eval(s.a, s.b, s.c, s.d, u), tangent, distance};
}

SplinePoint Spline::ToWorld(const Local& p) const {
    const Transform& t = GetTransform();
    SplinePoint out;
    out.position = t.TransformPoint(p.position);
    const Vec3 dir = t.TransformDirection(p.tangent);
    out.tangent = glm::length(dir) > 1e-6f ? glm::normalize(dir) : Vectors::Forward;
    out.distance = p.distance;
    // Reads `_length` without a rebuild, so `p` must come from LocalAt(), which brings the table
    // up to date first.
    out.relative = _length > 0.0f ? p.distance / _length : 0.0f;
    return out;
}

SplinePoint Spline::AtDistance(float distance) const { return ToWorld(LocalAt(distance)); }

SplinePoint Spline::AtRelative(float relative) const { return AtDistance(RelativeToDistance(relative)); }

Quat Spline::RotationAtDistance(float distance) const {
    return LookRotation(AtDistance(distance).tangent, Vectors::Up);
}

float Spline::ControlPointDistance(size_t index) const {
    if (_dirty) Rebuild();
    if (_segments.empty()) return 0.0f;
    // Segment i starts at point i, and the last point starts none: with 4 points, index 3 gives
    // the full length, as does a larger index.
    if (index >= _segments.size()) return _length;
    return _samples[_segments[index].firstSample].distance;
}

float Spline::DistanceToRelative(float distance) const {
    const float length = Length();
    return length > 0.0f ? std::clamp(distance / length, 0.0f, 1.0f) : 0.0f;
}

float Spline::RelativeToDistance(float relative) const {
    if (!(relative > 0.0f)) relative = 0.0f;
    return std::min(relative, 1.0f) * Length();
}

SplinePoint Spline::NearestPoint(Vec3 worldPosition) const {
    if (_dirty) Rebuild();
    if (!Finite(worldPosition)) {
        Console::Warning(
            Format("Spline \"{0}\": NearestPoint of a position that is not a number; using the start",
                   GetGameObject().Name()));
        return AtDistance(0.0f);
    }
    if (_segments.empty()) return AtDistance(0.0f);
    const Vec3 q = GetTransform().InverseTransformPoint(worldPosition);
    float best = std::numeric_limits<float>::max();
    size_t bestSegment = 0;
    float bestU = 0.0f;
    // Scan the segment whose bounding sphere is nearest first: its answer lets the spheres of
    // most other segments be skipped.
    size_t first = 0;
    float firstReach = std::numeric_limits<float>::max();
    for (size_t si = 0; si < _segments.size(); ++si) {
        const float reach = glm::length(q - _segments[si].center) - _segments[si].radius;
        if (reach < firstReach) firstReach = reach, first = si;
    }
    // Round 0 visits `first`; the later rounds take the segments in order and pass over it. With 3
    // segments and first = 1 the order is 1, 0, 2.
    for (size_t k = 0; k <= _segments.size(); ++k) {
        const size_t si = k == 0 ? first : k - 1;
        if (k > 0 && si == first) continue;
        const Segment& s = _segments[si];
        const float reach = glm::length(q - s.center) - s.radius;
        // `best` is a squared distance, so the reach is squared too: a reach of 3 cannot beat a
        // best of 4, as 9 > 4. A negative reach means the position lies inside the sphere; the
        // segment must then be scanned, hence the sign test first.
        if (reach > 0.0f && reach * reach > best) continue;
        for (uint32_t j = 0; j < s.samples; ++j) {
            const Vec3 a = _samples[s.firstSample + j].position, b = _samples[s.firstSample + j + 1].position;
            const Vec3 ab = b - a;
            const float len2 = glm::dot(ab, ab);
            const float f = len2 > 0.0f ? std::clamp(glm::dot(q - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
            const Vec3 p = a + ab * f;
            const float d2 = glm::dot(q - p, q - p);
            if (d2 < best) {
                best = d2;
                bestSegment = si;
                bestU = (static_cast<float>(j) + f) / static_cast<float>(s.samples);
            }
        }
    }
    // Refine on the curve itself (Newton steps on the squared distance), within one sample.
    const Segment& s = _segments[bestSegment];
    const float step = 1.0f / static_cast<float>(s.samples);
    // The limits keep the refinement beside the best chord and inside this segment, so a large
    // step cannot run off to another part of the curve.
    const float lo = std::max(0.0f, bestU - step), hi = std::min(1.0f, bestU + step);
    float u = bestU;
    for (int i = 0; i < 4; ++i) {
        const Vec3 p = Eval(s.a, s.b, s.c, s.d, u);
        const Vec3 d1 = Deriv(s.a, s.b, s.c, u);
        const Vec3 d2 = 6.0f * s.a * u + 2.0f * s.b;
        // `g` and `h` are half the first and second derivatives of the squared distance. When `h`
        // is not clearly positive, a step could head for a maximum or divide by almost zero, so u
        // stays where it is.
        const float g = glm::dot(p - q, d1);
        const float h = glm::dot(d1, d1) + glm::dot(p - q, d2);
        if (!(h > 1e-9f)) break;
        u = std::clamp(u - g / h, lo, hi);
    }
    // Distance along the curve at u, from the samples around it.
    const float x = u * static_cast<float>(s.samples);
    // At u = 1, x equals the sample count; the cap keeps j + 1 on the segment's last sample, whose
    // distance the interpolation then returns.
    const uint32_t j = std::min(static_cast<uint32_t>(x), s.samples - 1);
    const Sample& a = _samples[s.firstSample + j];
    const Sample& b = _samples[s.firstSample + j + 1];
    const float distance = a.distance + (b.distance - a.distance) * (x - static_cast<float>(j));
    SplinePoint out = AtDistance(distance);
    // AtDistance() supplies the tangent and the relative value, but it goes through interpolated
    // lengths, so its position is replaced by the refined point.
    out.position = GetTransform().TransformPoint(Eval(s.a, s.b, s.c, s.d, u));
    return out;
}

// --- SplineFollower --------------------------------------------------------------------------------

void SplineFollower::Fields(FieldVisitor& f) {
    f.Field("_spline", _spline);
    f.Field("_speed", _speed);
    f.Field("_offsetRadius", _offsetRadius);
    f.Field("_direction", _direction);
    f.Field("_ignoreDirection", _ignoreDirection);
    f.Field("_position", _distance);
    f.Field("_relativePosition", _templateRelative);
}

void SplineFollower::Start() {
    // A relative position from the fields overrides `_distance`. It is used once: the -1 set below
    // means none, so a later Start() would not jump back to it.
    if (_templateRelative >= 0.0f && Attached()) SetRelativePosition(_templateRelative);
    _templateRelative = -1.0f;
    Refresh();
}

bool SplineFollower::Attached() const {
    const Spline* s = _spline.Get();
    return s && !s->IsDestroying();
}

// A negative speed is accepted and runs against `_direction`. A speed that is not finite stops the
// follower, where the other setters keep their old value.
void SplineFollower::SetSpeed(float unitsPerSecond) {
    if (!std::isfinite(unitsPerSecond)) {
        Console::Warning(
            Format("SplineFollower \"{0}\": speed must be a number; stopping", GetGameObject().Name()));
        unitsPerSecond = 0.0f;
    }
    _speed = unitsPerSecond;
}

void SplineFollower::SetOffsetRadius(float radius) {
    if (!std::isfinite(radius)) {
        Console::Warning(Format("SplineFollower \"{0}\": offset radius must be a number; keeping {1}",
                                GetGameObject().Name(), _offsetRadius));
        return;
    }
    _offsetRadius = radius;
}

void SplineFollower::SetSpline(Spline* spline) {
    _spline = spline;
    // The object is not moved here; the next Update() or position setter does that. With null the
    // distance is kept as it is.
    if (Attached()) _distance = std::clamp(_distance, 0.0f, spline->Length());
}

float SplineFollower::Length() const { return Attached() ? _spline->Length() : 0.0f; }

float SplineFollower::RelativePosition() const {
    const float length = Length();
    return length > 0.0f ? _distance / length : 0.0f;
}

void SplineFollower::SetPosition(float distance) {
    if (!std::isfinite(distance)) {
        Console::Warning(Format("SplineFollower \"{0}\": position must be a number; keeping {1}",
                                GetGameObject().Name(), _distance));
        return;
    }
    // Without a spline there is no upper limit yet; SetSpline() clamps to the length when one is
    // attached.
    _distance = Attached() ? std::clamp(distance, 0.0f, _spline->Length()) : std::max(distance, 0.0f);
    Refresh();
}

void SplineFollower::SetRelativePosition(float relative) {
    if (!std::isfinite(relative)) {
        Console::Warning(Format("SplineFollower \"{0}\": relative position must be a number; keeping {1}",
                                GetGameObject().Name(), RelativePosition()));
        return;
    }
    if (!Attached()) {
        Console::Warning(
            Format("SplineFollower \"{0}\": no spline attached; a relative position means nothing yet",
                   GetGameObject().Name()));
        return;
    }
    _distance = std::clamp(relative, 0.0f, 1.0f) * _spline->Length();
    Refresh();
}

void SplineFollower::Update() {
    if (!Attached()) return;
    const float length = _spline->Length();
    const float sign = _direction == FollowDirection::Forward ? 1.0f : -1.0f;
    // From 5, a speed of 2 backward over 0.5 s gives 4. The clamp stops the follower at the ends
    // and also pulls it back when an edit has shortened the spline.
    _distance = std::clamp(_distance + _speed * sign * Time::DeltaTime(), 0.0f, length);
    Refresh();
}

void SplineFollower::Refresh() {
    if (!Attached() || !IsActiveAndEnabled()) return;
    const SplinePoint p = _spline->AtDistance(_distance);
    // The sideways axis for the offset. On a vertical tangent the cross product vanishes and
    // cannot be normalized, so a fixed axis is used.
    Vec3 right = glm::cross(Vectors::Up, p.tangent);
    right = glm::length(right) > 1e-6f ? glm::normalize(right) : Vectors::Right;
    Transform& t = GetTransform();
    t.SetPosition(p.position + right * _offsetRadius);
    // Only the facing turns around; the offset side comes from the spline's own tangent and is the
    // same in both directions.
    const bool facingBack = _direction == FollowDirection::Backward && !_ignoreDirection;
    t.SetRotation(LookRotation(facingBack ? -p.tangent : p.tangent, Vectors::Up));
}

void RegisterSplineComponents() {
    ComponentRegistry::Register<Spline>("Spline");
    ComponentRegistry::Register<SplineFollower>("SplineFollower");
}

}  // namespace Platform
