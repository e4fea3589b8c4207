/*
 * Generates a slab or a round mat together with a blend shape that deforms it, and plays that
 * deformation as a short bounce. Build picks the shape, collects vertices and their offsets in a
 * MeshData, and turns them into a mesh. Awake gives such a mesh to the SkinnedMeshRenderer on the
 * same object. Flex then only animates the weight of blend shape 0, so the geometry is not rebuilt
 * for a bounce.
 */
#include "gameplay/obstacles/FlexMesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/Console.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderers.h"

namespace Brawnfield {

using Platform::Vec2;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

std::span<const Platform::EnumName> EnumNames(FlexShape) {
    // Static storage keeps the returned span valid after the call.
    static constexpr Platform::EnumName names[] = {{"Board", 0}, {"Mat", 1}};
    return names;
}

namespace {

// The four vertex arrays run in parallel: Add appends to each of them, so one index fits all and
// every vertex has its blend shape offset, even if that is zero.
struct MeshData {
    std::vector<Vec3> positions, normals, deltas;
    std::vector<Vec2> uvs;
    std::vector<uint32_t> indices;

    uint32_t Add(Vec3 p, Vec3 n, Vec3 delta, Vec2 uv) {
        positions.push_back(p);
        normals.push_back(n);
        deltas.push_back(delta);
        uvs.push_back(uv);
        return static_cast<uint32_t>(positions.size() - 1);
    }
    // Splits the quad along its a-c diagonal, so the corners must be given in order around the
    // edge.
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        indices.insert(indices.end(), {a, b, c, a, c, d});
    }
};

// A slab fixed at z = 0 that bends down towards its free end at z = length.
void BuildBoard(MeshData& m, Vec3 size, float depth, int segments) {
    const float hw = size.x * 0.5f, ht = size.y * 0.5f, length = size.z;
    // The drop grows with the square of the distance, so the slab leaves its fixed end level. With
    // a depth of 0.4 it is 0.1 halfway along and 0.4 at the free end. A negative depth bends it
    // upwards.
    auto bend = [&](float z) { return Vec3(0.0f, -depth * (z / length) * (z / length), 0.0f); };
    // Four long faces, each a strip of sections: top, bottom, left, right.
    struct Face {
        Vec3 normal;
        Vec3 a, b;  // the two edge corners of a section (x, y), z filled per section
    };
    const Face faces[] = {{{0, 1, 0}, {-hw, ht, 0}, {hw, ht, 0}},
                          {{0, -1, 0}, {-hw, -ht, 0}, {hw, -ht, 0}},
                          {{-1, 0, 0}, {-hw, -ht, 0}, {-hw, ht, 0}},
                          {{1, 0, 0}, {hw, -ht, 0}, {hw, ht, 0}}};
    // Faces share no vertices, which lets each keep its own normal and hard edges. Vertices at the
    // same place still get the same bend, so the faces stay joined while flexing.
    for (const Face& face : faces) {
        uint32_t previous[2] = {0, 0};
        for (int i = 0; i <= segments; ++i) {
            const float z = length * static_cast<float>(i) / static_cast<float>(segments);
            const float v = z / length;
            const uint32_t a = m.Add(face.a + Vec3(0, 0, z), face.normal, bend(z), {0.0f, v});
            const uint32_t b = m.Add(face.b + Vec3(0, 0, z), face.normal, bend(z), {1.0f, v});
            // The first section has nothing behind it to join, so `segments` + 1 sections make
            // `segments` quads.
            if (i > 0) m.Quad(previous[0], previous[1], b, a);
            previous[0] = a;
            previous[1] = b;
        }
    }
    // The two ends.
    for (int end = 0; end < 2; ++end) {
        const float z = end == 0 ? 0.0f : length;
        const Vec3 n(0.0f, 0.0f, end == 0 ? -1.0f : 1.0f);
        const Vec3 d = bend(z);
        const uint32_t a = m.Add({-hw, -ht, z}, n, d, {0, 0}), b = m.Add({hw, -ht, z}, n, d, {1, 0}),
                       c = m.Add({hw, ht, z}, n, d, {1, 1}), e = m.Add({-hw, ht, z}, n, d, {0, 1});
        m.Quad(a, b, c, e);
    }
}

// A round mat, top at y = 0, whose middle dips by `depth`; its rim and underside stay put.
void BuildMat(MeshData& m, Vec3 size, float depth, int segments) {
    const float radius = size.x * 0.5f, thickness = size.y;
    // Detail follows `segments` with a floor on each count: 12 gives 4 rings of 24 points, while 1
    // still gives 2 rings of 8. Only `size.x` and `size.y` matter for a mat; `size.z` is not used.
    const int rings = std::max(2, segments / 3);
    const int around = std::max(8, segments * 2);
    auto dip = [&](float r) {
        // The full depth applies at the centre, three quarters of it at half the radius and none
        // at the rim, where the surface meets a side wall that does not move.
        const float u = r / radius;
        return Vec3(0.0f, -depth * (1.0f - u * u), 0.0f);
    };
    const Vec3 up(0, 1, 0);
    const uint32_t centre = m.Add({0, 0, 0}, up, dip(0.0f), {0.5f, 0.5f});
    std::vector<uint32_t> previousRing;
    for (int r = 1; r <= rings; ++r) {
        const float rr = radius * static_cast<float>(r) / static_cast<float>(rings);
        std::vector<uint32_t> ring;
        for (int k = 0; k < around; ++k) {
            const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(around);
            const Vec3 p(std::cos(a) * rr, 0.0f, std::sin(a) * rr);
            // Dividing by the diameter maps the disc onto the 0..1 square, with the centre at 0.5,
            // 0.5.
            ring.push_back(m.Add(p, up, dip(rr), {0.5f + p.x / size.x, 0.5f + p.z / size.x}));
        }
        for (int k = 0; k < around; ++k) {
            // The remainder joins the last point of the ring back to the first.
            const uint32_t a = ring[static_cast<size_t>(k)], b = ring[static_cast<size_t>((k + 1) % around)];
            // The innermost ring has no ring inside it, so it is closed with a fan around the
            // centre; later rings are joined to the one before by quads.
            if (r == 1) {
                m.indices.insert(m.indices.end(), {centre, a, b});
            } else {
                const uint32_t c = previousRing[static_cast<size_t>((k + 1) % around)];
                const uint32_t d = previousRing[static_cast<size_t>(k)];
                m.Quad(d, a, b, c);
            }
        }
        previousRing = std::move(ring);
    }
    // The side and the underside.
    const Vec3 down(0, -1, 0);
    const uint32_t bottomCentre = m.Add({0, -thickness, 0}, down, Vec3(0.0f), {0.5f, 0.5f});
    std::vector<uint32_t> bottom;
    for (int k = 0; k < around; ++k) {
        const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(around);
        const Vec3 out(std::cos(a), 0.0f, std::sin(a));
        bottom.push_back(m.Add(out * radius - Vec3(0, thickness, 0), down, Vec3(0.0f), {0, 0}));
    }
    for (int k = 0; k < around; ++k) {
        const size_t next = static_cast<size_t>((k + 1) % around);
        m.indices.insert(m.indices.end(), {bottomCentre, bottom[next], bottom[static_cast<size_t>(k)]});
        const float a0 = 6.2831853f * static_cast<float>(k) / static_cast<float>(around);
        const float a1 = 6.2831853f * static_cast<float>(k + 1) / static_cast<float>(around);
        const Vec3 o0(std::cos(a0), 0, std::sin(a0)), o1(std::cos(a1), 0, std::sin(a1));
        // Each side panel has its own four vertices and one normal, pointing midway between its
        // edges. With at least 8 panels the two directions are at most 45 degrees apart, so their
        // sum is never near zero.
        const Vec3 n = glm::normalize(o0 + o1);
        const uint32_t t0 = m.Add(o0 * radius, n, Vec3(0.0f), {0, 1}),
                       t1 = m.Add(o1 * radius, n, Vec3(0.0f), {1, 1});
        const uint32_t b0 = m.Add(o0 * radius - Vec3(0, thickness, 0), n, Vec3(0.0f), {0, 0});
        const uint32_t b1 = m.Add(o1 * radius - Vec3(0, thickness, 0), n, Vec3(0.0f), {1, 0});
        m.Quad(b0, b1, t1, t0);
    }
}

}  // namespace

std::shared_ptr<Platform::Mesh> FlexMesh::Build(FlexShape shape, Vec3 size, float depth, int segments) {
    MeshData m;
    // At least one segment avoids a division by zero in the board's sections, and the cap of 64
    // bounds the mesh: a board then has 528 vertices and a mat 3330.
    segments = std::clamp(segments, 1, 64);
    // Negative sizes are mirrored to positive and tiny ones raised to 0.01, because the bend
    // divides by the length and the dip by the radius.
    size = glm::max(glm::abs(size), Vec3(0.01f));
    if (shape == FlexShape::Mat)
        BuildMat(m, size, depth, segments);
    else
        BuildBoard(m, size, depth, segments);
    auto mesh = std::make_shared<Platform::Mesh>(shape == FlexShape::Mat ? "Flex Mat" : "Flex Board");
    mesh->SetVertices(std::move(m.positions));
    mesh->SetNormals(std::move(m.normals));
    mesh->SetUvs(std::move(m.uvs));
    mesh->SetTriangles(std::move(m.indices));
    mesh->RecalculateBounds();
    // This is the first shape added to a new mesh, which is why Flex addresses it as index 0.
    mesh->AddBlendShape("Flex", std::move(m.deltas));
    return mesh;
}

void FlexMesh::Fields(Platform::FieldVisitor& f) {
    f.Field("_shape", _shape);
    f.Field("_size", _size);
    f.Field("_depth", _depth);
    f.Field("_segments", _segments);
}

void FlexMesh::Awake() {
    auto* renderer = GetComponent<Platform::SkinnedMeshRenderer>();
    if (!renderer) {
        Platform::Console::Warning("FlexMesh on '" + GetGameObject().Name() +
                                   "' needs a SkinnedMeshRenderer on the same object");
        return;
    }
    // The mesh is built once from the fields as they are at waking; changing them later does not
    // reshape it.
    renderer->SetSharedMesh(Build(_shape, _size, _depth, _segments));
}

// Plays one bounce, 0.1 s out and 0.1 s back, and returns its handle. The explicit start values
// make each half begin at a known weight, whatever the renderer held before.
Platform::SequenceHandle Flex(Platform::SkinnedMeshRenderer& renderer, Platform::TweenCallback then) {
    using Platform::SkinnedMeshRenderer;
    auto weight = [](SkinnedMeshRenderer& r) { return r.GetBlendShapeWeight(0); };
    auto setWeight = [](SkinnedMeshRenderer& r, float w) { r.SetBlendShapeWeight(0, w); };
    Platform::SequenceHandle bounce = Tweens::NewSequence();
    bounce.Append(Tweens::To(renderer, weight, setWeight, 100.0f, 0.1f).From(0.0f))
        .Append(Tweens::To(renderer, weight, setWeight, 0.0f, 0.1f).From(100.0f));
    // Appended after both halves, so `then` runs once the weight is back at 0; an empty callback
    // adds no step.
    if (then) bounce.AppendCallback(std::move(then));
    bounce.SetTarget(&renderer);
    return bounce;
}

}  // namespace Brawnfield
