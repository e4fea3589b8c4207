/*
 * Stores mesh geometry, checks it on the way in, and generates the built-in shapes. Vertices come
 * first: normals, texture coordinates, indices and blend shapes are all checked against the vertex
 * count. Each generator fills a Builder, whose Build passes the arrays through the public setters,
 * and SetTriangles then turns every triangle to agree with its normals. Accepted changes raise the
 * version. Destroyed meshes leave their ids in a mutex-guarded list for listeners to collect.
 * VisitField maps JSON names to shared primitives and JSON objects to newly built meshes.
 */
#include "platform/render/Mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/core/Console.h"
#include "platform/core/Template.h"
#include "platform/render/detail/MeshRelease.h"

namespace Platform {

namespace {

std::atomic<uint64_t> g_nextMeshId{1};
constexpr float kPi = 3.14159265358979f;

// Collects vertices in parallel arrays: p, n and uv always grow together, so one index addresses
// all three.
struct Builder {
    std::vector<Vec3> p, n;
    std::vector<Vec2> uv;
    std::vector<uint32_t> idx;
    uint32_t Add(Vec3 pos, Vec3 normal, Vec2 t) {
        p.push_back(pos);
        n.push_back(normal);
        uv.push_back(t);
        return static_cast<uint32_t>(p.size() - 1);
    }
    // Splits the quad along its a-c diagonal. Corners must go round the outline, but either
    // direction works, since SetTriangles fixes the winding from the normals.
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { idx.insert(idx.end(), {a, b, c, a, c, d}); }
    // Moves the arrays out, so a Builder is good for one mesh. The order matters: positions set
    // the count the others are checked against, and normals must be in place before SetTriangles
    // orients the faces by them.
    std::shared_ptr<Mesh> Build(std::string name) {
        auto mesh = std::make_shared<Mesh>(std::move(name));
        mesh->SetVertices(std::move(p));
        mesh->SetNormals(std::move(n));
        mesh->SetUvs(std::move(uv));
        mesh->SetTriangles(std::move(idx));
        return mesh;
    }
};

// A ring-by-ring surface of revolution about Y: `profile(t)` gives (radius, y, normal) for
// t in [0, 1] from bottom to top.
template <class Profile>
void Revolve(Builder& b, int segments, int rings, Profile profile, float v0, float v1) {
    // Indices are offset by what the builder already holds, so several surfaces can be stacked in
    // one mesh, as the capsule does. Both segments and rings must be at least 1, as they are
    // divisors.
    const uint32_t base = static_cast<uint32_t>(b.p.size());
    for (int r = 0; r <= rings; ++r) {
        const float t = static_cast<float>(r) / static_cast<float>(rings);
        auto [radius, y, normalRY] = profile(t);
        // Runs to segments inclusive: the last column repeats the first position but has u = 1
        // instead of 0, so the texture doesn't run backwards across the seam. With 24 segments and
        // 16 rings that makes 25 × 17 = 425 vertices.
        for (int s = 0; s <= segments; ++s) {
            const float u = static_cast<float>(s) / static_cast<float>(segments);
            const float a = u * 2.0f * kPi;
            const float cx = std::cos(a), cz = std::sin(a);
            const Vec3 normal = glm::normalize(Vec3(cx * normalRY.x, normalRY.y, cz * normalRY.x));
            b.Add({cx * radius, y, cz * radius}, normal, {u, v0 + (v1 - v0) * t});
        }
    }
    const uint32_t row = static_cast<uint32_t>(segments + 1);
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const uint32_t i = base + static_cast<uint32_t>(r) * row + static_cast<uint32_t>(s);
            b.Quad(i, i + 1, i + 1 + row, i + row);
        }
}

// One profile point. The normal lies in the profile's plane: x points away from the axis, y up;
// Revolve turns it to each segment's angle.
struct RY {
    float radius, y;
    Vec2 normal;  // (radial, y)
};

}  // namespace

namespace {
// Ids of destroyed meshes waiting to be collected. The mutex guards both fields, as meshes may be
// destroyed on a different thread from the one that collects.
struct ReleasedMeshes {
    std::mutex mutex;
    std::vector<uint64_t> ids;
    int listeners = 0;
};
ReleasedMeshes& Released() {
    // Never destroyed: meshes held by statics may die after it would have been.
    static auto* released = new ReleasedMeshes;
    return *released;
}
}  // namespace

// Counts listeners, so each call with true needs one with false. When the last one leaves, the
// pending ids are dropped, as nobody is left to take them.
void detail::ListenForMeshReleases(bool listen) {
    ReleasedMeshes& r = Released();
    const std::lock_guard lock(r.mutex);
    r.listeners += listen ? 1 : -1;
    if (r.listeners <= 0) {
        r.listeners = 0;
        r.ids.clear();
    }
}

void detail::TakeReleasedMeshes(std::vector<uint64_t>& out) {
    // Cleared first because the swap hands the old contents of out to the shared list, where they
    // would be reported again. The swap also keeps the lock short. Each id goes to one caller
    // only.
    out.clear();
    ReleasedMeshes& r = Released();
    const std::lock_guard lock(r.mutex);
    out.swap(r.ids);
}

Mesh::Mesh(std::string name) : _name(std::move(name)), _id(g_nextMeshId++) {}

Mesh::~Mesh() {
    ReleasedMeshes& r = Released();
    const std::lock_guard lock(r.mutex);
    // Recorded only while someone listens; otherwise the list would grow with nobody to empty it.
    if (r.listeners > 0) r.ids.push_back(_id);
}

// Data that no longer fits the new vertex count is dropped, while data of the same count is kept,
// so moving vertices in place preserves normals, texture coordinates and blend shapes. Dropping a
// shape shifts the indices of those after it.
void Mesh::SetVertices(std::vector<Vec3> positions) {
    _positions = std::move(positions);
    if (_normals.size() != _positions.size()) _normals.clear();
    if (_uvs.size() != _positions.size()) _uvs.clear();
    std::erase_if(_blendShapes,
                  [&](const BlendShape& s) { return s.deltaPositions.size() != _positions.size(); });
    // Must follow the removal above: the bounds add each shape's deltas to the positions index by
    // index, which needs equal counts.
    RecalculateBounds();
    ++_version;
}

// Needs exactly one normal per vertex; on a mismatch the old normals stay and the version doesn't
// move. Triangles are not turned again here, so set normals before triangles when the winding
// should follow them.
void Mesh::SetNormals(std::vector<Vec3> normals) {
    if (normals.size() != _positions.size()) {
        Console::Error("Mesh '" + _name + "': " + std::to_string(normals.size()) + " normals for " +
                       std::to_string(_positions.size()) + " vertices ignored");
        return;
    }
    _normals = std::move(normals);
    ++_version;
}

void Mesh::SetUvs(std::vector<Vec2> uvs) {
    if (uvs.size() != _positions.size()) {
        Console::Error("Mesh '" + _name + "': " + std::to_string(uvs.size()) + " texture coordinates for " +
                       std::to_string(_positions.size()) + " vertices ignored");
        return;
    }
    _uvs = std::move(uvs);
    ++_version;
}

// All or nothing: every index is checked before anything is stored, so a refusal leaves the old
// triangles in place. With 4 vertices, indices 0 to 3 pass and 4 is refused. An empty list is
// accepted and clears the triangles.
bool Mesh::SetTriangles(std::vector<uint32_t> indices) {
    if (indices.size() % 3 != 0) {
        Console::Error("Mesh '" + _name + "': index count " + std::to_string(indices.size()) +
                       " is not a multiple of 3");
        return false;
    }
    for (uint32_t i : indices)
        if (i >= _positions.size()) {
            Console::Error("Mesh '" + _name + "': index " + std::to_string(i) + " beyond " +
                           std::to_string(_positions.size()) + " vertices; triangles refused");
            return false;
        }
    _indices = std::move(indices);
    // Fills in smooth normals only when there is no full set; supplied normals are kept. This can
    // raise the version twice in one call, so compare versions for a difference, not for a step of
    // one.
    if (_normals.size() != _positions.size()) RecalculateNormals();
    OrientTriangles();
    ++_version;
    return true;
}

// Makes cross(b - a, c - a) point to the same side as the vertex normals. Indices must already be
// validated, as they are used unchecked.
void Mesh::OrientTriangles() {
    if (_normals.size() != _positions.size()) return;
    for (size_t t = 0; t + 2 < _indices.size(); t += 3) {
        const Vec3 a = _positions[_indices[t]], b = _positions[_indices[t + 1]],
                   c = _positions[_indices[t + 2]];
        const Vec3 face = glm::cross(b - a, c - a);
        // Only the sign of the dot product counts, so the sum needs no normalizing.
        const Vec3 n = _normals[_indices[t]] + _normals[_indices[t + 1]] + _normals[_indices[t + 2]];
        // Swapping two corners reverses the cross product without touching any vertex. For
        // example, a plane's quad runs along +x and then +z, whose cross product is -y; against
        // its +y normal the dot is negative, so the triangle is flipped. A zero-area triangle
        // gives 0 and stays as it is.
        if (glm::dot(face, n) < 0.0f) std::swap(_indices[t + 1], _indices[t + 2]);
    }
}

// Sums the unnormalized face vectors at each vertex, so large triangles weigh more than small
// ones. Vertices at the same position but with different indices are not merged, which keeps an
// edge between them hard. Indices must be within positions.
std::vector<Vec3> SmoothNormals(std::span<const Vec3> positions, std::span<const uint32_t> indices) {
    std::vector<Vec3> normals(positions.size(), Vec3(0.0f));
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const uint32_t ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
        // Clockwise from the front: cross(b - a, c - a) points out of the front face, as
        // long as the triangle's area.
        const Vec3 face = glm::cross(positions[ib] - positions[ia], positions[ic] - positions[ia]);
        normals[ia] += face;
        normals[ib] += face;
        normals[ic] += face;
    }
    // Vertices that no triangle uses, or whose faces cancel out, have no direction; normalizing
    // them would divide by zero, so they get straight up.
    for (Vec3& n : normals) n = glm::length(n) > 1e-12f ? glm::normalize(n) : Vec3(0, 1, 0);
    return normals;
}

void Mesh::RecalculateNormals() {
    _normals = SmoothNormals(_positions, _indices);
    ++_version;
}

void Mesh::RecalculateBounds() {
    if (_positions.empty()) {
        _bounds = {};
        return;
    }
    // Starts from a real vertex, not from zero, so a mesh away from the origin doesn't get a box
    // stretched to reach it.
    Vec3 mn = _positions[0], mx = _positions[0];
    for (const Vec3& p : _positions) {
        mn = glm::min(mn, p);
        mx = glm::max(mx, p);
    }
    // Blend shapes can push vertices out: include each shape at full weight.
    for (const BlendShape& s : _blendShapes)
        for (size_t i = 0; i < s.deltaPositions.size(); ++i) {
            mn = glm::min(mn, _positions[i] + s.deltaPositions[i]);
            mx = glm::max(mx, _positions[i] + s.deltaPositions[i]);
        }
    _bounds = Bounds::FromMinMax(mn, mx);
}

// Needs one position delta per vertex; normal deltas may be empty, and the shape then leaves
// normals alone. Returns the new shape's index, or -1 when refused.
int Mesh::AddBlendShape(std::string name, std::vector<Vec3> deltaPositions, std::vector<Vec3> deltaNormals) {
    if (deltaPositions.size() != _positions.size() ||
        (!deltaNormals.empty() && deltaNormals.size() != _positions.size())) {
        Console::Error("Mesh '" + _name + "': blend shape '" + name + "' has " +
                       std::to_string(deltaPositions.size()) + " deltas for " +
                       std::to_string(_positions.size()) + " vertices; not added");
        return -1;
    }
    _blendShapes.push_back({std::move(name), std::move(deltaPositions), std::move(deltaNormals)});
    RecalculateBounds();
    ++_version;
    return static_cast<int>(_blendShapes.size() - 1);
}

// Names aren't required to be unique; the first match wins.
int Mesh::GetBlendShapeIndex(std::string_view name) const {
    for (size_t i = 0; i < _blendShapes.size(); ++i)
        if (_blendShapes[i].name == name) return static_cast<int>(i);
    return -1;
}

// Writes a deformed copy and leaves the mesh itself unchanged. Weights are percentages in shape
// order: 50 adds half of each delta. They aren't clamped, surplus weights are ignored, and shapes
// without a weight count as 0.
void Mesh::ApplyBlendShapes(std::span<const float> weights, std::vector<Vec3>& positions,
                            std::vector<Vec3>& normals) const {
    positions = _positions;
    normals = _normals;
    bool normalsChanged = false;
    const size_t count = std::min(weights.size(), _blendShapes.size());
    for (size_t s = 0; s < count; ++s) {
        const float w = weights[s] / 100.0f;
        if (w == 0.0f) continue;
        const BlendShape& shape = _blendShapes[s];
        for (size_t i = 0; i < positions.size(); ++i) positions[i] += shape.deltaPositions[i] * w;
        if (!shape.deltaNormals.empty() && normals.size() == positions.size()) {
            for (size_t i = 0; i < normals.size(); ++i) normals[i] += shape.deltaNormals[i] * w;
            normalsChanged = true;
        }
    }
    // Adding deltas changes the normals' length, so they are normalized once after all shapes are
    // summed, not after each one.
    if (normalsChanged)
        for (Vec3& n : normals) n = glm::length(n) > 1e-12f ? glm::normalize(n) : Vec3(0, 1, 0);
}

// --- Primitives -------------------------------------------------------------------------------

std::shared_ptr<Mesh> Mesh::CreateBox(Vec3 size) {
    // Each face gets its own four corners, because a shared corner could hold only one normal: 24
    // vertices and 36 indices in all.
    Builder b;
    const Vec3 h = size * 0.5f;
    struct Face {
        Vec3 normal, u, v;
    };
    const Face faces[] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const Face& f : faces) {
        // Multiplying by h picks the half size along each axis. For size (2, 4, 6), h is (1, 2,
        // 3); the first face has its centre at (0, 0, -3) and its first corner at (-1, -2, -3).
        const Vec3 c = f.normal * h, du = f.u * h, dv = f.v * h;
        const uint32_t a = b.Add(c - du - dv, f.normal, {0, 0});
        const uint32_t bb = b.Add(c + du - dv, f.normal, {1, 0});
        const uint32_t cc = b.Add(c + du + dv, f.normal, {1, 1});
        const uint32_t d = b.Add(c - du + dv, f.normal, {0, 1});
        b.Quad(a, bb, cc, d);
    }
    return b.Build("Box");
}

std::shared_ptr<Mesh> Mesh::CreateSphere(float radius, int segments, int rings) {
    segments = std::max(3, segments);
    rings = std::max(2, rings);
    Builder b;
    Revolve(
        b, segments, rings,
        [&](float t) {
            // Latitude from -90° to 90°: t = 0.5 gives the equator, with the full radius at y = 0.
            // At the poles a whole ring falls on one point, but each of its vertices keeps its own
            // u.
            const float phi = -kPi * 0.5f + t * kPi;
            return RY{std::cos(phi) * radius, std::sin(phi) * radius, {std::cos(phi), std::sin(phi)}};
        },
        0.0f, 1.0f);
    return b.Build("Sphere");
}

std::shared_ptr<Mesh> Mesh::CreateCapsule(float radius, float height, int segments, int rings) {
    segments = std::max(3, segments);
    rings = std::max(2, rings);
    radius = std::max(radius, 0.0001f);
    // Height includes both caps. Radius 0.5 and height 2 give half = 0.5, so the caps end at -1
    // and 1. When height is no more than twice the radius, half is 0 and the result is a sphere
    // with an empty side band.
    const float half = std::max(0.0f, height * 0.5f - radius);
    Builder b;
    // Bottom cap, side, top cap as one profile.
    Revolve(
        b, segments, rings,
        [&](float t) {
            const float phi = -kPi * 0.5f + t * kPi * 0.5f;
            return RY{std::cos(phi) * radius, -half + std::sin(phi) * radius, {std::cos(phi), std::sin(phi)}};
        },
        0.0f, 0.25f);
    // The side needs a single ring, being straight. Its end rings repeat the caps' rims with the
    // same horizontal normals, so shading runs smoothly across the joints, and the v ranges meet
    // at 0.25 and 0.75.
    Revolve(
        b, segments, 1,
        [&](float t) {
            return RY{radius, -half + t * 2.0f * half, {1.0f, 0.0f}};
        },
        0.25f, 0.75f);
    Revolve(
        b, segments, rings,
        [&](float t) {
            const float phi = t * kPi * 0.5f;
            return RY{std::cos(phi) * radius, half + std::sin(phi) * radius, {std::cos(phi), std::sin(phi)}};
        },
        0.75f, 1.0f);
    return b.Build("Capsule");
}

std::shared_ptr<Mesh> Mesh::CreateCylinder(float radius, float height, int segments) {
    segments = std::max(3, segments);
    const float half = height * 0.5f;
    Builder b;
    Revolve(
        b, segments, 1,
        [&](float t) {
            return RY{radius, -half + t * height, {1.0f, 0.0f}};
        },
        0.0f, 1.0f);
    // The caps have vertices of their own, as the side's normals point outwards and the caps'
    // point up or down. Every slice adds both its rim points, so 24 segments give 1 + 48 vertices
    // per cap.
    for (int cap = 0; cap < 2; ++cap) {
        const float y = cap ? half : -half;
        const Vec3 n{0.0f, cap ? 1.0f : -1.0f, 0.0f};
        const uint32_t centre = b.Add({0, y, 0}, n, {0.5f, 0.5f});
        for (int s = 0; s < segments; ++s) {
            const float a0 = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            const float a1 = 2.0f * kPi * static_cast<float>(s + 1) / static_cast<float>(segments);
            const uint32_t i0 = b.Add({std::cos(a0) * radius, y, std::sin(a0) * radius}, n,
                                      {0.5f + std::cos(a0) * 0.5f, 0.5f + std::sin(a0) * 0.5f});
            const uint32_t i1 = b.Add({std::cos(a1) * radius, y, std::sin(a1) * radius}, n,
                                      {0.5f + std::cos(a1) * 0.5f, 0.5f + std::sin(a1) * 0.5f});
            b.idx.insert(b.idx.end(), {centre, i0, i1});
        }
    }
    return b.Build("Cylinder");
}

std::shared_ptr<Mesh> Mesh::CreatePlane(float width, float depth, int subdivisions) {
    // The lower limit avoids dividing by zero, the upper one bounds the size: 256 subdivisions
    // make 257 × 257 = 66049 vertices, more than 16-bit indices could address.
    subdivisions = std::clamp(subdivisions, 1, 256);
    Builder b;
    const uint32_t row = static_cast<uint32_t>(subdivisions + 1);
    for (int z = 0; z <= subdivisions; ++z)
        for (int x = 0; x <= subdivisions; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(subdivisions);
            const float v = static_cast<float>(z) / static_cast<float>(subdivisions);
            b.Add({(u - 0.5f) * width, 0.0f, (v - 0.5f) * depth}, {0, 1, 0}, {u, v});
        }
    for (int z = 0; z < subdivisions; ++z)
        for (int x = 0; x < subdivisions; ++x) {
            const uint32_t i = static_cast<uint32_t>(z) * row + static_cast<uint32_t>(x);
            b.Quad(i, i + 1, i + 1 + row, i + row);
        }
    return b.Build("Plane");
}

std::shared_ptr<Mesh> Mesh::CreateQuad(float width, float height) {
    Builder b;
    // The quad faces -z, with u growing along +x and v along +y.
    const Vec3 n{0, 0, -1};
    const uint32_t a = b.Add({-width * 0.5f, -height * 0.5f, 0}, n, {0, 0});
    const uint32_t c = b.Add({width * 0.5f, -height * 0.5f, 0}, n, {1, 0});
    const uint32_t d = b.Add({width * 0.5f, height * 0.5f, 0}, n, {1, 1});
    const uint32_t e = b.Add({-width * 0.5f, height * 0.5f, 0}, n, {0, 1});
    b.Quad(a, c, d, e);
    return b.Build("Quad");
}

// Builds each primitive on first use and then returns that same instance, so editing it changes it
// for all its users. Unknown names give null and aren't cached. Names are case-sensitive.
std::shared_ptr<Mesh> Mesh::Primitive(std::string_view name) {
    static std::map<std::string, std::shared_ptr<Mesh>, std::less<>> shared;
    std::string key(name);
    // CreateBox names its mesh "Box" while the cache key is "Cube"; without this alias VisitField
    // couldn't find the shared cube again by its mesh name.
    if (key == "Box") key = "Cube";
    if (auto it = shared.find(key); it != shared.end()) return it->second;
    std::shared_ptr<Mesh> mesh;
    if (key == "Cube")
        mesh = CreateBox();
    else if (key == "Sphere")
        mesh = CreateSphere();
    else if (key == "Capsule")
        mesh = CreateCapsule();
    else if (key == "Cylinder")
        mesh = CreateCylinder();
    else if (key == "Plane")
        mesh = CreatePlane();
    else if (key == "Quad")
        mesh = CreateQuad();
    if (mesh) shared.emplace(key, mesh);
    return mesh;
}

namespace {
// The fields of an inline mesh object with their defaults. Each type reads only some of them:
// width and depth serve the plane, while the box and the quad take their dimensions from size.
struct MeshSpec {
    std::string type;
    Vec3 size{1.0f};
    float radius = 0.5f, height = 2.0f, width = 10.0f, depth = 10.0f;
    int segments = 24, rings = 16, subdivisions = 1;
    void Fields(FieldVisitor& f) {
        f.Field("type", type);
        f.Field("size", size);
        f.Field("radius", radius);
        f.Field("height", height);
        f.Field("width", width);
        f.Field("depth", depth);
        f.Field("segments", segments);
        f.Field("rings", rings);
        f.Field("subdivisions", subdivisions);
    }
};
}  // namespace

void VisitField(FieldVisitor& v, std::shared_ptr<Mesh>& mesh) {
    if (v.Writing()) {
        std::string name = mesh ? mesh->Name() : std::string();
        // Compares pointers, not names: a mesh that merely shares a primitive's name is not that
        // primitive and is written as null, as are meshes built from an inline object.
        if (mesh && Mesh::Primitive(name) == mesh)
            v.Value(name);
        else
            v.Null();
        return;
    }
    if (v.IsNull()) {
        mesh = nullptr;
        return;
    }
    if (v.IsString()) {
        std::string name;
        v.Value(name);
        mesh = Mesh::Primitive(name);
        if (!mesh)
            v.Fail("unknown primitive mesh '" + name + "' (Cube, Sphere, Capsule, Cylinder, Plane or Quad)");
        return;
    }
    if (!v.IsObject()) {
        v.Fail("expected a primitive name or an object with a \"type\"");
        return;
    }
    // Unlike a name, an object builds a separate mesh on every read, even when its values equal
    // the defaults.
    MeshSpec s;
    v.BeginObject();
    s.Fields(v);
    if (s.type == "Cube" || s.type == "Box")
        mesh = Mesh::CreateBox(s.size);
    else if (s.type == "Sphere")
        mesh = Mesh::CreateSphere(s.radius, s.segments, s.rings);
    else if (s.type == "Capsule")
        mesh = Mesh::CreateCapsule(s.radius, s.height, s.segments, std::max(2, s.rings / 2));
    else if (s.type == "Cylinder")
        mesh = Mesh::CreateCylinder(s.radius, s.height, s.segments);
    else if (s.type == "Plane")
        mesh = Mesh::CreatePlane(s.width, s.depth, s.subdivisions);
    else if (s.type == "Quad")
        mesh = Mesh::CreateQuad(s.size.x, s.size.y);
    else
        v.Fail("unknown mesh type '" + s.type + "' (Box, Sphere, Capsule, Cylinder, Plane or Quad)");
}

}  // namespace Platform
