/*
 * Builds a road along a spline as a mesh with optional curbs and box colliders, and sets
 * decorations beside it. Gaps, from the road's own list or from TrackGap pieces in the level, cut
 * the path into runs; the runs are sampled into frames for the meshes and split into spans for the
 * colliders. The road is built on waking and rebuilt late in a frame when the path's version has
 * changed or the first look after waking finds new gaps, and collider pieces on an unchanged
 * stretch survive a rebuild. The decorator watches the same version number but only adds, going on
 * from the distance where it stopped.
 */
#include "gameplay/level/TrackBuilder.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/core/Console.h"
#include "platform/core/Resources.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderers.h"
#include "platform/spline/Spline.h"

namespace Brawnfield {

using Platform::Vec2;
using Platform::Vec3;

namespace {

// One cross-section of the road. The right vector is levelled in world space before conversion, so
// the band does not bank with the path, and the distance decides texture position and whether a
// run's end needs a cap.
struct Frame {
    Vec3 position;  // in the builder's local space
    Vec3 right;
    float distance;
};

// Samples of the path from `from` to `to` every `step` metres (at least both ends), in
// `space`'s local coordinates.
std::vector<Frame> Sample(const Platform::Spline& path, const Platform::Transform& space, float step,
                          float from, float to) {
    // An empty or reversed range gives no frames, which AddRuns later skips.
    std::vector<Frame> frames;
    const float span = to - from;
    if (span <= 0.0f) return frames;
    // The step is an upper limit: the count is rounded up and the samples spread evenly so that
    // both ends are hit. A 10 m span with a step of 3 gives ceil(3.33) + 1 = 5 samples, 2.5 m
    // apart.
    const int count = std::max(2, static_cast<int>(std::ceil(span / step)) + 1);
    for (int i = 0; i < count; ++i) {
        // The min keeps rounding in the last sample from running past the end of the range.
        const float d = std::min(to, from + static_cast<float>(i) * span / static_cast<float>(count - 1));
        const Platform::SplinePoint p = path.AtDistance(d);
        const Vec3 forward = path.RotationAtDistance(d) * Platform::Vectors::Forward;
        Vec3 right = glm::cross(Platform::Vectors::Up, forward);
        right.y = 0.0f;
        // Where the path goes straight up or down the cross product vanishes and normalizing it
        // would give NaN, so a fixed direction stands in.
        right = glm::length(right) > 1e-5f ? glm::normalize(right) : Platform::Vectors::Right;
        frames.push_back(
            {space.InverseTransformPoint(p.position), space.InverseTransformDirection(right), d});
    }
    return frames;
}

// A strip between two edges along the frames, with the given normals.
void AddStrip(std::vector<Vec3>& v, std::vector<Vec3>& n, std::vector<Vec2>& uv, std::vector<uint32_t>& idx,
              const std::vector<Frame>& frames, Vec3 (*edgeA)(const Frame&, float, float),
              Vec3 (*edgeB)(const Frame&, float, float), Vec3 normal, float a, float b, bool rightNormal) {
    // Several strips share the same buffers, so the indices have to start from the vertices
    // already there.
    const uint32_t base = static_cast<uint32_t>(v.size());
    for (const Frame& f : frames) {
        // For a side face, normal.x is a factor on each frame's own right vector, so the normal
        // turns with the bends; normal.z is not used in that case.
        const Vec3 nn = rightNormal ? f.right * normal.x + Platform::Vectors::Up * normal.y : normal;
        v.push_back(edgeA(f, a, b));
        v.push_back(edgeB(f, a, b));
        n.push_back(nn);
        n.push_back(nn);
        // The texture repeats every 4 m of path. It follows the path distance, not the run's own
        // length, so the pattern keeps its place beyond a gap.
        uv.push_back({0.0f, f.distance * 0.25f});
        uv.push_back({1.0f, f.distance * 0.25f});
    }
    for (uint32_t i = 0; i + 1 < frames.size(); ++i) {
        // Each frame added two vertices, edge A then edge B, so frame i starts at base + 2i.
        // Exchanging the two edges reverses the winding and turns the face around.
        const uint32_t p = base + 2 * i;
        idx.insert(idx.end(), {p, p + 2, p + 3, p, p + 3, p + 1});
    }
}

// A raised band along the frames: its top `half` to each side, and both sides down by `depth`.
void AddRibbon(std::vector<Vec3>& v, std::vector<Vec3>& n, std::vector<Vec2>& uv, std::vector<uint32_t>& idx,
               const std::vector<Frame>& frames, float half, float depth) {
    // The three strips repeat the vertices along their common edges so that each face has its own
    // normal and the edges stay sharp. The edge functions are plain function pointers and cannot
    // capture, which is why half and depth travel through AddStrip as arguments.
    AddStrip(
        v, n, uv, idx, frames, [](const Frame& f, float h, float) { return f.position - f.right * h; },
        [](const Frame& f, float h, float) { return f.position + f.right * h; }, Platform::Vectors::Up, half,
        depth, false);
    // The right side passes its lower edge first and the left side its upper edge first; that
    // keeps both windings facing outwards.
    AddStrip(
        v, n, uv, idx, frames,
        [](const Frame& f, float h, float d) { return f.position + f.right * h - Platform::Vectors::Up * d; },
        [](const Frame& f, float h, float) { return f.position + f.right * h; }, Vec3(1, 0, 0), half, depth,
        true);
    AddStrip(
        v, n, uv, idx, frames, [](const Frame& f, float h, float) { return f.position - f.right * h; },
        [](const Frame& f, float h, float d) { return f.position - f.right * h - Platform::Vectors::Up * d; },
        Vec3(-1, 0, 0), half, depth, true);
}

// Closes a band's end at `f`: a face across it, `half` to each side and `depth` down, facing
// along `facing`.
void AddCap(std::vector<Vec3>& v, std::vector<Vec3>& n, std::vector<Vec2>& uv, std::vector<uint32_t>& idx,
            const Frame& f, float half, float depth, Vec3 facing) {
    const uint32_t base = static_cast<uint32_t>(v.size());
    const Vec3 down = Platform::Vectors::Up * depth;
    // The corners go round the face from the upper left. They are new vertices, not the ribbon's,
    // because the end needs a flat normal of its own.
    v.insert(v.end(), {f.position - f.right * half, f.position + f.right * half,
                       f.position + f.right * half - down, f.position - f.right * half - down});
    n.insert(n.end(), 4, facing);
    uv.insert(uv.end(), {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
    idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// A band along each run of frames, closed where a run ends at a gap.
void AddRuns(std::vector<Vec3>& v, std::vector<Vec3>& n, std::vector<Vec2>& uv, std::vector<uint32_t>& idx,
             const std::vector<std::vector<Frame>>& runs, float half, float depth, float length) {
    for (const auto& run : runs) {
        // The directions below need a neighbouring frame at each end, so a run without two frames
        // has to be left out first.
        if (run.size() < 2) continue;
        AddRibbon(v, n, uv, idx, run, half, depth);
        const Vec3 back = glm::normalize(run.front().position - run[1].position);
        const Vec3 ahead = glm::normalize(run.back().position - run[run.size() - 2].position);
        // The path's own start and end stay open and only the edges of a gap are closed. On a 100
        // m path with a gap from 40 to 45, the caps stand at 40 and 45.
        if (run.front().distance > 0.0f) AddCap(v, n, uv, idx, run.front(), half, depth, back);
        if (run.back().distance < length) AddCap(v, n, uv, idx, run.back(), half, depth, ahead);
    }
}

std::shared_ptr<Platform::Mesh> MakeMesh(std::vector<Vec3> v, std::vector<Vec3> n, std::vector<Vec2> uv,
                                         std::vector<uint32_t> idx, const char* name) {
    auto mesh = std::make_shared<Platform::Mesh>(name);
    mesh->SetVertices(std::move(v));
    mesh->SetNormals(std::move(n));
    mesh->SetUvs(std::move(uv));
    mesh->SetTriangles(std::move(idx));
    // The bounds come from the vertices, so this has to follow SetVertices.
    mesh->RecalculateBounds();
    return mesh;
}

}  // namespace

// Besides listing the fields, registers a check that runs later, since the path is still an
// unresolved reference here. The callback holds the visitor by reference, so the visitor must live
// until it has run.
void TrackBuilder::Fields(Platform::FieldVisitor& f) {
    f.Field("_path", _path);
    f.Field("_width", _width);
    f.Field("_thickness", _thickness);
    f.Field("_step", _step);
    f.Field("_colliderLength", _colliderLength);
    f.Field("_curbWidth", _curbWidth);
    f.Field("_curbHeight", _curbHeight);
    f.Field("_curbMaterial", _curbMaterial);
    f.Field("_gaps", _gaps);
    // Checked once the path is known and before anything of the level wakes.
    f.AfterReferencesResolved([this, &f] {
        if (f.Writing()) return;
        if (const std::string problem = RoadProblem(_path.Get()); !problem.empty())
            f.Fail("TrackBuilder on '" + GetGameObject().Name() + "': " + problem);
    });
}

// Repeats the check made while loading, because a builder made in code has not been through it.
// Each early return comes before Build, so no version is recorded and LateUpdate leaves the road
// alone.
void TrackBuilder::Awake() {
    const Platform::Spline* path = _path.Get();
    const std::string problem = RoadProblem(path);
    if (!problem.empty()) {
        Platform::Resources::RefuseBuild("TrackBuilder on '" + GetGameObject().Name() + "': " + problem);
        return;
    }
    const float length = path->Length();
    // A long path is sampled more coarsely rather than into a mesh no phone could hold.
    _step = std::max({0.1f, _step, length / kMaxRoadSamples});
    // Counted in double and capped before the conversion, since turning an oversized value into an
    // integer is undefined. A 95 m path with 10 m colliders gives 10 pieces, and 13 objects with
    // the two curbs and the holder.
    const double pieces = std::ceil(static_cast<double>(length) / std::max(0.5f, _colliderLength));
    const size_t objects = 3 + static_cast<size_t>(std::min(pieces, 1e12));  // curbs and collider holder
    if (!Platform::Resources::ReserveObjects(objects, "TrackBuilder on '" + GetGameObject().Name() + "'"))
        return;
    Build(*path, 0.0f);
}

// Returns an empty string for a usable path, otherwise the reason as the end of a sentence. The
// order matters: null is ruled out before the path is used, and a non-finite length before it is
// compared with zero.
std::string TrackBuilder::RoadProblem(const Platform::Spline* path) {
    if (!path) return "it has no path (\"_path\") to build a road along";
    if (path->ControlPointCount() < 2)
        return "its path '" + path->GetGameObject().Name() + "' has " +
               (path->ControlPointCount() == 0 ? "no control points" : "one control point") +
               "; a road needs at least two";
    const float length = path->Length();
    if (!std::isfinite(length))
        return "its path '" + path->GetGameObject().Name() + "' has no finite length (points too far apart)";
    if (!(length > 0.0f))
        return "its path '" + path->GetGameObject().Name() + "' has all its points in one place";
    return {};
}

// Runs late so that path edits made earlier in the frame are picked up together in one rebuild.
void TrackBuilder::LateUpdate() {
    const Platform::Spline* path = _path.Get();
    if (_builtVersion == 0 || !RoadProblem(path).empty()) return;  // never built, or its path broke
    bool changed = path->Version() != _builtVersion;
    // Pieces made after the road woke (by TrackPieces, or a sector starting) carry gaps too.
    if (!changed && !_lookedAfterWake) changed = HasUnseenGaps();
    // The search through the level happens at most once. A gap piece that appears later is noticed
    // only when a path change leads to another Build.
    _lookedAfterWake = true;
    if (!changed) return;
    // After an append only the old last segment changes shape (its end tangent) and the path
    // goes on beyond it; any other edit may have moved everything.
    const std::span<const Vec3> points = path->ControlPoints();
    // The size test must come before the comparison, which reads as many new points as there were
    // old ones. With 5 old points and 7 new ones, the road counts as unchanged up to the fourth
    // point, index 3.
    const bool appended = _builtPoints.size() >= 2 && points.size() > _builtPoints.size() &&
                          std::equal(_builtPoints.begin(), _builtPoints.end(), points.begin());
    Build(*path, appended ? path->ControlPointDistance(_builtPoints.size() - 2) : 0.0f);
}

// Gaps must be gathered before the runs are computed. Road and curb meshes are remade whole; only
// the colliders use unchangedUpTo, which is pulled back to the first new gap.
void TrackBuilder::Build(const Platform::Spline& path, float unchangedUpTo) {
    // The path may have grown since waking, so the sample limit is applied again. The step only
    // ever gets coarser.
    _step = std::max(_step, path.Length() / kMaxRoadSamples);
    unchangedUpTo = std::min(unchangedUpTo, GatherGaps(path));
    const std::vector<Vec2> runs = Runs(path.Length());
    BuildRoad(path, runs);
    if (_curbWidth > 0.0f) BuildCurbs(path, runs);
    BuildColliders(path, runs, unchangedUpTo);
    _builtLength = path.Length();
    // Recording the version is what stops LateUpdate from building again until the next edit.
    _builtVersion = path.Version();
    const std::span<const Vec3> points = path.ControlPoints();
    // A real copy is needed: the span is only a view, and the next append is recognised by
    // comparing against the points as they were now.
    _builtPoints.assign(points.begin(), points.end());
}

// Climbs to the topmost parent so that gap pieces anywhere in the level are found, not just those
// below the road.
Platform::GameObject& TrackBuilder::Level() {
    Platform::GameObject* level = &GetGameObject();
    while (level->GetTransform().Parent()) level = level->GetTransform().Parent();
    return *level;
}

bool TrackBuilder::HasUnseenGaps() {
    for (TrackGap* gap : Level().GetComponentsInChildren<TrackGap>(true))
        if (std::find(_seenGapPieces.begin(), _seenGapPieces.end(), Platform::Ref<TrackGap>(gap)) ==
            _seenGapPieces.end())
            return true;
    return false;
}

// Records gap pieces not seen before and returns where the first of them starts, or the path's
// length if there are none, which then limits nothing.
float TrackBuilder::GatherGaps(const Platform::Spline& path) {
    float firstNew = path.Length();
    for (TrackGap* gap : Level().GetComponentsInChildren<TrackGap>(true)) {
        const Platform::Ref<TrackGap> ref(gap);
        if (std::find(_seenGapPieces.begin(), _seenGapPieces.end(), ref) != _seenGapPieces.end()) continue;
        _seenGapPieces.push_back(ref);
        // Measured once, when the piece is first seen: a piece nearest to 40 m with a length of 5
        // gives the gap 40 to 45. Moving the piece later does not move the gap.
        const float from = path.NearestPoint(gap->GetTransform().Position()).distance;
        _seenGaps.push_back({from, from + std::max(0.0f, gap->Length())});
        firstNew = std::min(firstNew, from);
    }
    // Pieces that are gone can never be seen again.
    std::erase_if(_seenGapPieces, [](const Platform::Ref<TrackGap>& r) { return !r.Get(); });
    return firstNew;
}

// Returns the stretches of road left between the gaps, in order. On 100 m, the gaps (45, 40), (42,
// 50) and (90, 120) become 40 to 45, 42 to 50 and 90 to 100, which leaves the runs 0 to 40 and 50
// to 90.
std::vector<Vec2> TrackBuilder::Runs(float length) const {
    std::vector<Vec2> gaps;
    for (const auto* list : {&_gaps, &_seenGaps})
        for (Vec2 g : *list) {
            const float from = std::clamp(std::min(g.x, g.y), 0.0f, length);
            const float to = std::clamp(std::max(g.x, g.y), 0.0f, length);
            if (to > from) gaps.push_back({from, to});
        }
    std::sort(gaps.begin(), gaps.end(), [](Vec2 a, Vec2 b) { return a.x < b.x; });
    std::vector<Vec2> runs;
    float at = 0.0f;
    for (Vec2 g : gaps) {
        if (g.x > at) runs.push_back({at, g.x});
        // The max matters when one gap lies inside another: the shorter one must not pull the
        // position back and bring road into the longer one.
        at = std::max(at, g.y);
    }
    if (length > at) runs.push_back({at, length});
    return runs;
}

void TrackBuilder::BuildRoad(const Platform::Spline& path, const std::vector<Vec2>& runs) {
    std::vector<std::vector<Frame>> frames;
    // Each run is sampled separately so that its frames land on the edges of the gaps instead of a
    // step before or after them.
    for (Vec2 run : runs) frames.push_back(Sample(path, GetTransform(), _step, run.x, run.y));
    std::vector<Vec3> v, n;
    std::vector<Vec2> uv;
    std::vector<uint32_t> idx;
    AddRuns(v, n, uv, idx, frames, _width * 0.5f, _thickness, path.Length());
    // Existing components are reused, so a rebuild swaps only the mesh and leaves the renderer's
    // settings as they are.
    auto* filter = GetComponent<Platform::MeshFilter>();
    if (!filter) filter = GetGameObject().AddComponent<Platform::MeshFilter>();
    filter->SetMesh(MakeMesh(std::move(v), std::move(n), std::move(uv), std::move(idx), "Road"));
    if (!GetComponent<Platform::MeshRenderer>()) GetGameObject().AddComponent<Platform::MeshRenderer>();
}

void TrackBuilder::BuildCurbs(const Platform::Spline& path, const std::vector<Vec2>& runs) {
    std::vector<std::vector<Frame>> frames;
    for (Vec2 run : runs) frames.push_back(Sample(path, GetTransform(), _step, run.x, run.y));
    for (int side = -1; side <= 1; side += 2) {
        // Each side shifts its own copy, because both start from the same centre frames. With a
        // width of 6 and a curb of 0.4 the curb's centre lies 3.2 m out, covering 3.0 to 3.4,
        // flush with the road's edge.
        std::vector<std::vector<Frame>> edges = frames;
        for (auto& edge : edges)
            for (Frame& f : edge)
                f.position += f.right * (static_cast<float>(side) * (_width * 0.5f + _curbWidth * 0.5f)) +
                              Platform::Vectors::Up * _curbHeight;
        std::vector<Vec3> v, n;
        std::vector<Vec2> uv;
        std::vector<uint32_t> idx;
        // The curb's top is raised by its height, so a depth of height plus thickness brings its
        // sides down level with the road's underside.
        AddRuns(v, n, uv, idx, edges, _curbWidth * 0.5f, _curbHeight + _thickness, path.Length());
        Platform::Ref<Platform::GameObject>& curbRef = _curbs[side < 0 ? 0 : 1];
        Platform::GameObject* curb = curbRef.Get();
        // The curb object is made once and kept through a reference; later builds only replace its
        // mesh.
        if (!curb) {
            curb = Platform::GameObject::Create(side < 0 ? "Curb Left" : "Curb Right", &GetGameObject());
            curb->AddComponent<Platform::MeshFilter>();
            auto* renderer = curb->AddComponent<Platform::MeshRenderer>();
            if (_curbMaterial) renderer->SetMaterial(_curbMaterial);
            curbRef = curb;
        }
        curb->GetComponent<Platform::MeshFilter>()->SetMesh(
            MakeMesh(std::move(v), std::move(n), std::move(uv), std::move(idx), "Curb"));
    }
}

void TrackBuilder::BuildColliders(const Platform::Spline& path, const std::vector<Vec2>& runs,
                                  float unchangedUpTo) {
    const int ground = Platform::Physics::DefineLayer("Ground");
    // Awake has counted these against the level's object cap (gaps only make fewer).
    const float pieceLength = std::max(0.5f, _colliderLength);
    Platform::GameObject* holder = _colliderHolder.Get();
    if (!holder) {
        holder = Platform::GameObject::Create("Ground Colliders", &GetGameObject());
        _colliderHolder = holder;
    }
    // Whole pieces from each run's start, the last one taking the rest: a run that grows keeps
    // its leading pieces as they were.
    std::vector<Vec2> spans;
    for (Vec2 run : runs) {
        const float span = run.y - run.x;
        // The small subtraction keeps a rounding error from adding a piece when the run is a whole
        // number of pieces long.
        int count = std::max(1, static_cast<int>(std::ceil(span / pieceLength - 1e-4f)));
        // A leftover under 0.25 m joins the piece before it. With 10 m pieces, a run of 25 m gives
        // 10, 10 and 5, while one of 20.1 m gives 10 and 10.1.
        if (count > 1 && span - pieceLength * static_cast<float>(count - 1) < 0.25f) --count;
        for (int i = 0; i < count; ++i)
            spans.push_back({run.x + pieceLength * static_cast<float>(i),
                             i + 1 == count ? run.y : run.x + pieceLength * static_cast<float>(i + 1)});
    }
    std::vector<ColliderPiece> pieces;
    for (ColliderPiece& old : _colliderPieces) {
        // Exact float comparison works because whole pieces are computed the same way from the
        // same run start. When a run grows from 25 to 45 m with 10 m pieces, 0 to 10 and 10 to 20
        // can stay, but 20 to 25 is replaced by 20 to 30.
        const bool keep = old.object && old.span.y <= unchangedUpTo &&
                          std::find(spans.begin(), spans.end(), old.span) != spans.end();
        if (keep)
            pieces.push_back(old);
        else
            Platform::Destroy(old.object.Get());
    }
    for (Vec2 span : spans) {
        if (std::any_of(pieces.begin(), pieces.end(),
                        [span](const ColliderPiece& p) { return p.span == span; }))
            continue;
        const Vec3 a = path.AtDistance(span.x).position, b = path.AtDistance(span.y).position;
        Platform::GameObject* piece = Platform::GameObject::Create("Ground", holder);
        piece->SetLayer(ground);
        // Lowered by half the thickness so that the top of the box, not its centre, meets the
        // midpoint between the two ends.
        piece->GetTransform().SetPosition((a + b) * 0.5f - Platform::Vectors::Up * (_thickness * 0.5f));
        Vec3 forward = b - a;
        forward.y = 0.0f;
        // Without a horizontal direction there is nothing to turn towards, so the piece keeps the
        // rotation it was created with.
        if (glm::length(forward) > 1e-4f) piece->GetTransform().SetRotation(Platform::LookRotation(forward));
        auto* box = piece->AddComponent<Platform::BoxCollider>();
        // The box spans the road and both curbs, and reaches 0.15 m past each end so that
        // neighbouring pieces overlap instead of leaving a seam.
        box->SetSize(Vec3(_width + 2.0f * _curbWidth, _thickness, glm::length(b - a) + 0.3f));
        pieces.push_back({span, Platform::Ref<Platform::GameObject>(piece)});
    }
    _colliderPieces = std::move(pieces);
}

// --- PathDecorator ----------------------------------------------------------------------------

void PathDecorator::Fields(Platform::FieldVisitor& f) {
    f.Field("_path", _path);
    f.Field("_prefabs", _prefabs);
    f.Field("_spacing", _spacing);
    f.Field("_sideOffset", _sideOffset);
    f.Field("_spread", _spread);
    f.Field("_start", _start);
    f.Field("_endMargin", _endMargin);
    f.Field("_seed", _seed);
    f.Field("_bothSides", _bothSides);
    // Checked once the path is known and before anything of the level wakes.
    f.AfterReferencesResolved([this, &f] {
        if (f.Writing()) return;
        if (const std::string problem = CountProblem(); !problem.empty()) f.Fail(problem);
    });
}

// The number of rows that fit, counting the one at the start. A 100 m path with start 5, end
// margin 10 and spacing 8 has 85 / 8 = 10.6, so 11 rows, from 5 m to 85 m. Kept in double so that
// a huge count can still be compared with the limit.
double PathDecorator::Rows() const {
    const Platform::Spline* path = _path.Get();
    if (!path) return 0.0;
    const double span = static_cast<double>(path->Length()) - _endMargin - _start;
    return span >= 0.0 ? std::floor(span / std::max(0.5f, _spacing)) + 1.0 : 0.0;  // NaN: none
}

std::string PathDecorator::CountProblem() const {
    // Both sides double the count. A missing path counts as no rows and passes here; Awake warns
    // about it instead.
    if (Rows() * (_bothSides ? 2.0 : 1.0) <= static_cast<double>(Platform::Resources::MaxObjectsPerBuild))
        return {};
    return "PathDecorator on '" + GetGameObject().Name() +
           "' would place more decorations than a level may hold (" +
           std::to_string(Platform::Resources::MaxObjectsPerBuild) +
           " objects); make \"_spacing\" larger or the path shorter";
}

// A xorshift step that yields a value from 0 up to but not including 1. The top 24 bits are used
// because a float holds them exactly, so the result cannot round up to 1.
float PathDecorator::Next01() {
    _random ^= _random << 13;
    _random ^= _random >> 7;
    _random ^= _random << 17;
    return static_cast<float>(_random >> 40) / static_cast<float>(1u << 24);
}

void PathDecorator::Awake() {
    const Platform::Spline* path = _path.Get();
    if (!path || _prefabs.empty()) {
        Platform::Console::Warning("PathDecorator on '" + GetGameObject().Name() +
                                   "' needs \"_path\" and \"_prefabs\"");
        return;
    }
    if (const std::string problem = CountProblem(); !problem.empty()) {
        Platform::Resources::RefuseBuild(problem);  // made in code, not read from a template
        return;
    }
    // Its own generator: decorations never change the game's random sequence.
    _random = static_cast<uint64_t>(_seed) * 0x9E3779B97F4A7C15ull + 1;
    _next = _start;
    _broken.assign(_prefabs.size(), false);
    _placing = true;
    PlaceUpToEnd(*path);
}

void PathDecorator::LateUpdate() {
    const Platform::Spline* path = _path.Get();
    // Decorations already placed are not moved when the path changes; only the stretch beyond
    // _next is filled.
    if (_placing && path && path->Version() != _placedVersion) PlaceUpToEnd(*path);
}

void PathDecorator::PlaceUpToEnd(const Platform::Spline& path) {
    // Set before any early return, so one version of the path is tried only once.
    _placedVersion = path.Version();
    const float length = path.Length();
    const float spacing = std::max(0.5f, _spacing);
    const double span = static_cast<double>(length) - _endMargin - _next;
    // Bounded by the count as well: far along a long path, adding the spacing may not move on.
    const size_t maxRows =
        span >= 0.0 ? static_cast<size_t>(std::min(std::floor(span / spacing), 1e9)) + 1 : 0;
    // _next is a member so that the next call resumes there. The row limit is needed because
    // floats near 16,777,216 lie 1 to 2 m apart, and adding 0.5 there can leave the value as it
    // was.
    for (size_t row = 0; _next <= length - _endMargin && row < maxRows; _next += spacing, ++row) {
        const float d = _next;
        const Vec3 forward = path.RotationAtDistance(d) * Platform::Vectors::Forward;
        Vec3 right = glm::normalize(glm::cross(Platform::Vectors::Up, forward));
        for (int side = -1; side <= 1; side += 2) {
            if (!_bothSides && side < 0) continue;
            // The turn advances for a broken prefab too, so the others keep their places. Three
            // prefabs on both sides go 0 left, 1 right, 2 left, 0 right.
            const size_t index = _pick++ % _prefabs.size();
            if (_broken[index]) continue;
            auto built = _prefabs[index].Instantiate(&GetGameObject());
            if (!built) {
                // A refused build ends the placing at once and is not held against the prefab.
                if (Platform::Resources::BuildRefused()) return;
                _broken[index] = true;
                // Each prefab that fails is tried once and then skipped; when the last one has
                // failed, placing stops for good.
                if (++_brokenCount == _prefabs.size()) {
                    _placing = false;
                    return;
                }
                continue;
            }
            Platform::GameObject* item = *built;
            // The order of the random draws is part of the layout: adding or swapping one changes
            // everything placed after it for the same seed. With a spread of 4 and an offset of 6,
            // an item shifts up to 2 m along the path and stands 6 to 10 m out.
            const float along = (Next01() - 0.5f) * _spread;
            const float out = _sideOffset + Next01() * _spread;
            const Vec3 at = path.AtDistance(std::clamp(d + along, 0.0f, length)).position +
                            right * (static_cast<float>(side) * out);
            item->GetTransform().SetPosition(at);
            item->GetTransform().SetRotation(Platform::QuatFromEuler(Vec3(0.0f, Next01() * 360.0f, 0.0f)));
            // Between 0.8 and 1.3, multiplied onto the prefab's own scale so that its proportions
            // are kept.
            const float scale = 0.8f + Next01() * 0.5f;
            item->GetTransform().SetLocalScale(item->GetTransform().LocalScale() * scale);
        }
    }
}

}  // namespace Brawnfield
