#pragma once
// Scene components the renderer draws: meshes (plain and with blend shapes), sprites and
// world-space text. Each registers with the render service while it is enabled; the
// renderer only reads them.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"
#include "platform/render/Geometry.h"
#include "platform/ui/TextLayout.h"

namespace Platform {

class Mesh;
class Material;
class Sprite;
class GlyphAtlas;
struct UiMeshBuilder;
struct UiVertex;

/// Base of everything drawn with materials. `SharedMaterial` is shared with others;
/// `GetMaterial()` gives this renderer its own copy on first use.
class Renderer : public Component {
public:
    const std::shared_ptr<Material>& SharedMaterial() const;
    void SetSharedMaterial(std::shared_ptr<Material> material);
    /// Same as SetSharedMaterial (what scene code means by "give it this material").
    void SetMaterial(std::shared_ptr<Material> material) { SetSharedMaterial(std::move(material)); }
    /// This renderer's own material (copied from the shared one on first call).
    const std::shared_ptr<Material>& GetMaterial();
    const std::vector<std::shared_ptr<Material>>& SharedMaterials() const { return _materials; }
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);

    /// Among transparent things, lower orders draw first.
    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }

    /// The mesh the renderer draws this frame, or null. Transient.
    virtual const Mesh* MeshForDrawing() { return nullptr; }

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    std::vector<std::shared_ptr<Material>> _materials;
    bool _ownsMaterial = false;
    int _sortingOrder = 0;
};

class MeshFilter : public Component {
public:
    const std::shared_ptr<Mesh>& GetMesh() const { return _mesh; }
    void SetMesh(std::shared_ptr<Mesh> mesh) { _mesh = std::move(mesh); }
    void Fields(FieldVisitor& f) override;

private:
    std::shared_ptr<Mesh> _mesh;
};

/// Draws the mesh of the MeshFilter on the same object with its first material.
class MeshRenderer : public Renderer {
public:
    /// The mesh to draw (from the MeshFilter), or null. Transient.
    const Mesh* DrawnMesh() const;
    const Mesh* MeshForDrawing() override { return DrawnMesh(); }
};

/// A mesh with blend shapes: weights by shape index, 0 to 100 (clamped). The renderer
/// draws the mesh morphed on the CPU, recomputed only when a weight changes.
class SkinnedMeshRenderer : public Renderer {
public:
    const std::shared_ptr<Mesh>& SharedMesh() const { return _mesh; }
    void SetSharedMesh(std::shared_ptr<Mesh> mesh);
    /// A bad index logs an error and changes nothing.
    void SetBlendShapeWeight(int index, float weight);
    /// 0 for a bad index (logged).
    float GetBlendShapeWeight(int index) const;
    int BlendShapeCount() const;
    /// The morphed mesh (the shared mesh when no weight is set). Transient.
    const Mesh* DrawnMesh();
    const Mesh* MeshForDrawing() override { return DrawnMesh(); }

    void Fields(FieldVisitor& f) override;

private:
    std::shared_ptr<Mesh> _mesh;
    std::vector<float> _weights;
    std::shared_ptr<Mesh> _morphed;
    uint32_t _morphedFromVersion = 0;
    bool _weightsChanged = true;
};

/// A sprite in the world: a quad of the sprite's size (pixels / pixels per unit) around its
/// pivot, in the object's XY plane facing -Z, tinted by `color`. Drawn blended.
class SpriteRenderer : public Component {
public:
    const std::shared_ptr<Sprite>& GetSprite() const { return _sprite; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { _sprite = std::move(sprite); }
    Color GetColor() const { return _color; }
    void SetColor(Color c) { _color = c; }
    bool FlipX() const { return _flipX; }
    void SetFlipX(bool f) { _flipX = f; }
    bool FlipY() const { return _flipY; }
    void SetFlipY(bool f) { _flipY = f; }
    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }
    /// The quad in local units.
    Rect LocalRect() const;

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    std::shared_ptr<Sprite> _sprite;
    Color _color = Colors::White;
    bool _flipX = false, _flipY = false;
    int _sortingOrder = 0;
};

enum class ParticleBlend { Alpha, Additive };
std::span<const EnumName> EnumNames(ParticleBlend);

/// Draws the ParticleSystem on the same object: every live particle as a camera-facing
/// square of the particle's size (world units) and colour, textured with `sprite` (a soft
/// round dot when none is set). A particle system without one is simulated but not drawn.
class ParticleSystemRenderer : public Component {
public:
    const std::shared_ptr<Sprite>& GetSprite() const { return _sprite; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { _sprite = std::move(sprite); }
    ParticleBlend Blend() const { return _blend; }
    void SetBlend(ParticleBlend b) { _blend = b; }
    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }

    /// The sprite drawn (the default dot when none is set).
    const std::shared_ptr<Sprite>& DrawnSprite() const;
    /// Appends one world-space quad per live particle facing a camera with those axes;
    /// returns the number of particles.
    size_t BuildBillboards(std::vector<UiVertex>& vertices, std::vector<uint32_t>& indices, Vec3 cameraRight,
                           Vec3 cameraUp) const;

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    std::shared_ptr<Sprite> _sprite;
    ParticleBlend _blend = ParticleBlend::Alpha;
    int _sortingOrder = 0;
};

/// Text in the world. An em is FontSize() × CharacterSize() / 10 world units, so the
/// defaults give 1 unit. The anchor places the text block at the object's origin; the text
/// reads along +X with +Y up and faces -Z (towards a camera looking along +Z).
class TextMesh : public Component {
public:
    const std::string& GetText() const { return _text; }
    void SetText(std::string text);
    float FontSize() const { return _fontSize; }
    void SetFontSize(float size);
    float CharacterSize() const { return _characterSize; }
    void SetCharacterSize(float size);
    Color GetColor() const { return _color; }
    void SetColor(Color c) { _color = c; }
    TextAnchor Anchor() const { return _anchor; }
    void SetAnchor(TextAnchor a);
    FontStyle GetFontStyle() const { return _fontStyle; }
    void SetFontStyle(FontStyle s);
    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }

    /// Lines and glyphs in object units (glyphs only with an atlas).
    const TextLayout& CurrentLayout(GlyphAtlas* atlas = nullptr);
    /// Object-space geometry for the renderer.
    void BuildMesh(UiMeshBuilder& out, GlyphAtlas& atlas);

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    std::string _text;
    float _fontSize = 10.0f;
    float _characterSize = 1.0f;
    Color _color = Colors::White;
    TextAnchor _anchor = TextAnchor::MiddleCenter;
    FontStyle _fontStyle = FontStyle::Normal;
    int _sortingOrder = 0;
    RichText _parsed;
    TextLayout _layout;
    bool _layoutHasGlyphs = false;
    bool _dirty = true;
};

}  // namespace Platform
