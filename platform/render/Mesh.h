#pragma once
// Triangle meshes: procedural primitives and meshes built in code, with blend shapes.
//
// Triangles wind clockwise seen from their front (the engine's left-handed convention);
// the builders make sure of it. Primitive sizes: box 1 × 1 × 1, sphere diameter 1,
// capsule and cylinder 2 high with radius 0.5 (axis Y), plane 10 × 10 facing up,
// quad 1 × 1 facing -Z (towards a camera that looks along +Z).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/Geometry.h"

namespace Platform {

class FieldVisitor;

/// Per-vertex offsets reached at weight 100.
struct BlendShape {
    std::string name;
    std::vector<Vec3> deltaPositions;
    std::vector<Vec3> deltaNormals;  // empty: normals are not changed
};

class Mesh {
public:
    explicit Mesh(std::string name = {});
    /// The renderer frees the mesh's GPU copy in its next frame.
    ~Mesh();
    Mesh(const Mesh&) = default;
    Mesh& operator=(const Mesh&) = default;

    static std::shared_ptr<Mesh> CreateBox(Vec3 size = Vec3(1.0f));
    static std::shared_ptr<Mesh> CreateSphere(float radius = 0.5f, int segments = 24, int rings = 16);
    static std::shared_ptr<Mesh> CreateCapsule(float radius = 0.5f, float height = 2.0f, int segments = 24,
                                               int rings = 8);
    static std::shared_ptr<Mesh> CreateCylinder(float radius = 0.5f, float height = 2.0f, int segments = 24);
    static std::shared_ptr<Mesh> CreatePlane(float width = 10.0f, float depth = 10.0f, int subdivisions = 1);
    static std::shared_ptr<Mesh> CreateQuad(float width = 1.0f, float height = 1.0f);
    /// A shared primitive by name: "Cube" (or "Box"), "Sphere", "Capsule", "Cylinder", "Plane",
    /// "Quad"; null for other names.
    static std::shared_ptr<Mesh> Primitive(std::string_view name);

    const std::string& Name() const { return _name; }
    const std::vector<Vec3>& Vertices() const { return _positions; }
    const std::vector<Vec3>& Normals() const { return _normals; }
    const std::vector<Vec2>& Uvs() const { return _uvs; }
    const std::vector<uint32_t>& Indices() const { return _indices; }
    size_t VertexCount() const { return _positions.size(); }

    /// Setting vertices keeps other arrays only when their size still matches.
    void SetVertices(std::vector<Vec3> positions);
    void SetNormals(std::vector<Vec3> normals);
    void SetUvs(std::vector<Vec2> uvs);
    /// Three indices per triangle; out-of-range indices refuse the whole list (logged).
    bool SetTriangles(std::vector<uint32_t> indices);
    /// Smooth normals from the triangles.
    void RecalculateNormals();
    void RecalculateBounds();
    const Bounds& GetBounds() const { return _bounds; }

    /// Adds a shape; its deltas must match the vertex count. Returns its index, or -1 (logged).
    int AddBlendShape(std::string name, std::vector<Vec3> deltaPositions,
                      std::vector<Vec3> deltaNormals = {});
    int BlendShapeCount() const { return static_cast<int>(_blendShapes.size()); }
    const BlendShape& GetBlendShape(int index) const { return _blendShapes.at(static_cast<size_t>(index)); }
    /// -1 when no shape has that name.
    int GetBlendShapeIndex(std::string_view name) const;
    /// Positions and normals with each shape applied at weights[i] / 100 (weights beyond the
    /// shape count are ignored).
    void ApplyBlendShapes(std::span<const float> weights, std::vector<Vec3>& positions,
                          std::vector<Vec3>& normals) const;

    uint64_t Id() const { return _id; }
    /// Grows with every change of the geometry.
    uint32_t Version() const { return _version; }

private:
    void OrientTriangles();

    std::string _name;
    std::vector<Vec3> _positions, _normals;
    std::vector<Vec2> _uvs;
    std::vector<uint32_t> _indices;
    std::vector<BlendShape> _blendShapes;
    Bounds _bounds;
    uint64_t _id;
    uint32_t _version = 1;
};

/// Smooth normals of a triangle list: each vertex takes the area-weighted mean of the normals
/// of its triangles' front faces (clockwise); (0, 1, 0) where those cancel or have no area.
std::vector<Vec3> SmoothNormals(std::span<const Vec3> positions, std::span<const uint32_t> indices);

/// Templates name a primitive ("Sphere") or give {"type": "Box", "size": [1, 2, 1]},
/// {"type": "Sphere", "radius": 0.5}, {"type": "Plane", "width": 4, "depth": 40}...
/// Shared primitives are written by name; other meshes as null.
void VisitField(FieldVisitor& v, std::shared_ptr<Mesh>& mesh);

}  // namespace Platform
