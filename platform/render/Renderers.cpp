/*
 * Turns scene components into what the renderer draws: a mesh with materials, a sprite quad,
 * camera-facing particle quads or laid-out text. Enabling a component registers it with
 * RenderService and disabling it unregisters it, so drawing reaches only enabled ones. Results
 * that cost time are built when asked for and kept: setters mark the morphed mesh or text layout
 * stale, and the next draw call rebuilds it. Each Fields method both saves and loads, and where
 * loading must respect a rule it goes through the setters or fails the visitor.
 */
#include "platform/render/Renderers.h"

#include <algorithm>
#include <cmath>

#include "platform/animation/ParticleSystem.h"
#include "platform/core/Console.h"
#include "platform/core/Template.h"
#include "platform/render/Font.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/RenderService.h"
#include "platform/render/Texture.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/UiSystem.h"

namespace Platform {

// --- Renderer ---------------------------------------------------------------------------------

const std::shared_ptr<Material>& Renderer::SharedMaterial() const {
    // An empty list and a null first slot both fall back to the default material. GetMaterial
    // depends on this, as it clones the result without checking it.
    return _materials.empty() || !_materials.front() ? Material::Default() : _materials.front();
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    if (_materials.empty())
        _materials.push_back(std::move(material));
    else
        _materials.front() = std::move(material);
    // Clearing the flag makes the next GetMaterial clone again, so edits made through it never
    // reach the material that was just shared.
    _ownsMaterial = false;
}

const std::shared_ptr<Material>& Renderer::GetMaterial() {
    if (!_ownsMaterial) {
        // The clone is made before the list is touched, because SharedMaterial may return a
        // reference to the very slot that is overwritten below. Only the first slot is replaced;
        // any further materials stay shared.
        std::shared_ptr<Material> copy = SharedMaterial()->Clone();
        if (_materials.empty())
            _materials.push_back(std::move(copy));
        else
            _materials.front() = std::move(copy);
        _ownsMaterial = true;
    }
    return _materials.front();
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
    _materials = std::move(materials);
    _ownsMaterial = false;
}

void Renderer::Fields(FieldVisitor& f) {
    if (f.Writing()) {
        // Only the list is written; the single "material" key is accepted on reading alone.
        f.Field("materials", _materials);
    } else {
        std::shared_ptr<Material> material;
        f.Field("material", material);
        // The single material goes in first and the list second, so a non-empty list replaces it
        // when both are present. With neither, the current materials stay.
        if (material) SetSharedMaterial(std::move(material));
        std::vector<std::shared_ptr<Material>> materials;
        f.Field("materials", materials);
        if (!materials.empty()) SetSharedMaterials(std::move(materials));
    }
    f.Field("sortingOrder", _sortingOrder);
}

// The service gets a bare pointer to this component, so every registration needs its matching
// Unregister in OnDisable.
void Renderer::OnEnable() { RenderService::Get().Register(this); }
void Renderer::OnDisable() { RenderService::Get().Unregister(this); }

// --- MeshFilter / MeshRenderer ----------------------------------------------------------------

void MeshFilter::Fields(FieldVisitor& f) { f.Field("mesh", _mesh); }

const Mesh* MeshRenderer::DrawnMesh() const {
    // The filter is looked up on every call, so adding, removing or refilling it takes effect on
    // the next draw with nothing to invalidate.
    const MeshFilter* filter = GetComponent<MeshFilter>();
    return filter ? filter->GetMesh().get() : nullptr;
}

// --- SkinnedMeshRenderer ----------------------------------------------------------------------

void SkinnedMeshRenderer::SetSharedMesh(std::shared_ptr<Mesh> mesh) {
    _mesh = std::move(mesh);
    // Weights belong to one mesh's shape indices, so a new mesh starts with all of them at zero; a
    // null mesh gets an empty list.
    _weights.assign(_mesh ? static_cast<size_t>(_mesh->BlendShapeCount()) : 0, 0.0f);
    _weightsChanged = true;
}

int SkinnedMeshRenderer::BlendShapeCount() const { return _mesh ? _mesh->BlendShapeCount() : 0; }

void SkinnedMeshRenderer::SetBlendShapeWeight(int index, float weight) {
    if (index < 0 || index >= BlendShapeCount()) {
        Console::Error("SkinnedMeshRenderer on '" + GetGameObject().Name() + "': blend shape index " +
                       std::to_string(index) + " out of range (the mesh has " +
                       std::to_string(BlendShapeCount()) + ")");
        return;
    }
    // The mesh may have gained or lost shapes since it was set. Resizing here keeps the existing
    // weights and starts new ones at zero, so the index below is valid.
    if (_weights.size() != static_cast<size_t>(BlendShapeCount()))
        _weights.resize(static_cast<size_t>(BlendShapeCount()), 0.0f);
    weight = std::clamp(weight, 0.0f, 100.0f);
    float& w = _weights[static_cast<size_t>(index)];
    // The flag is raised only for a real change after clamping: setting 150 on a weight already at
    // 100 costs no new morph.
    if (w != weight) {
        w = weight;
        _weightsChanged = true;
    }
}

float SkinnedMeshRenderer::GetBlendShapeWeight(int index) const {
    if (index < 0 || index >= BlendShapeCount()) {
        Console::Error("SkinnedMeshRenderer on '" + GetGameObject().Name() + "': blend shape index " +
                       std::to_string(index) + " out of range (the mesh has " +
                       std::to_string(BlendShapeCount()) + ")");
        return 0.0f;
    }
    // The list can be shorter than the mesh's shape count until the next SetBlendShapeWeight
    // resizes it; a shape without an entry counts as zero.
    return static_cast<size_t>(index) < _weights.size() ? _weights[static_cast<size_t>(index)] : 0.0f;
}

const Mesh* SkinnedMeshRenderer::DrawnMesh() {
    if (!_mesh) return nullptr;
    const bool anyWeight = std::any_of(_weights.begin(), _weights.end(), [](float w) { return w != 0.0f; });
    // The stale flag is left alone here. Going from 50 to 0 draws the shared mesh, and going back
    // to 50 still finds the flag set and morphs again.
    if (!anyWeight) return _mesh.get();
    // Recomputes after a weight change, on first use, or when the source mesh reports a version
    // other than the one last morphed.
    if (_weightsChanged || !_morphed || _morphedFromVersion != _mesh->Version()) {
        std::vector<Vec3> positions, normals;
        _mesh->ApplyBlendShapes(_weights, positions, normals);
        // With no copy yet, or a new source version, a fresh mesh is built with UVs and triangles
        // too. A mere weight change takes the other branch, which keeps the mesh object and its
        // triangles.
        if (!_morphed || _morphedFromVersion != _mesh->Version()) {
            _morphed = std::make_shared<Mesh>(_mesh->Name() + " (morphed)");
            _morphed->SetVertices(positions);
            _morphed->SetNormals(normals);
            if (!_mesh->Uvs().empty()) _morphed->SetUvs(_mesh->Uvs());
            _morphed->SetTriangles(_mesh->Indices());
        } else {
            _morphed->SetVertices(std::move(positions));
            _morphed->SetNormals(std::move(normals));
            if (!_mesh->Uvs().empty()) _morphed->SetUvs(_mesh->Uvs());
        }
        _morphedFromVersion = _mesh->Version();
        _weightsChanged = false;
    }
    return _morphed.get();
}

void SkinnedMeshRenderer::Fields(FieldVisitor& f) {
    Renderer::Fields(f);
    if (f.Writing()) {
        f.Field("mesh", _mesh);
        f.Field("blendShapeWeights", _weights);
        return;
    }
    std::shared_ptr<Mesh> mesh;
    f.Field("mesh", mesh);
    // The mesh must be read before the weights: setting it zeroes them, and its shape count is the
    // limit they are checked against. Without a mesh in the data, the current one serves.
    if (mesh) SetSharedMesh(std::move(mesh));
    std::vector<float> weights;
    f.Field("blendShapeWeights", weights);
    for (size_t i = 0; i < weights.size(); ++i) {
        // Three weights for a mesh with two shapes apply the first two, then fail the read.
        if (static_cast<int>(i) >= BlendShapeCount()) {
            f.Fail("more blend shape weights than the mesh has shapes");
            break;
        }
        // Going through the setter clamps loaded values to the same range as those set from code.
        SetBlendShapeWeight(static_cast<int>(i), weights[i]);
    }
}

// --- SpriteRenderer ---------------------------------------------------------------------------

Rect SpriteRenderer::LocalRect() const {
    if (!_sprite) return {};
    const Rect px = _sprite->PixelRect();
    const float ppu = _sprite->PixelsPerUnit();
    // A 200 by 100 pixel sprite at 100 pixels per unit is 2 by 1 units; with a centred pivot the
    // rectangle starts at (-1, -0.5), which puts the pivot at the origin.
    const Vec2 size{px.width / ppu, px.height / ppu};
    return {-_sprite->Pivot().x * size.x, -_sprite->Pivot().y * size.y, size.x, size.y};
}

void SpriteRenderer::Fields(FieldVisitor& f) {
    f.Field("sprite", _sprite);
    f.Field("color", _color);
    f.Field("flipX", _flipX);
    f.Field("flipY", _flipY);
    f.Field("sortingOrder", _sortingOrder);
}

void SpriteRenderer::OnEnable() { RenderService::Get().Register(this); }
void SpriteRenderer::OnDisable() { RenderService::Get().Unregister(this); }

// --- ParticleSystemRenderer -------------------------------------------------------------------

namespace {
// The numbers must match the order of the ParticleBlend enumerators.
constexpr EnumName kParticleBlendNames[] = {{"Alpha", 0}, {"Additive", 1}};

// A soft round dot: opaque centre fading to nothing at the rim.
std::shared_ptr<Sprite> MakeDot() {
    constexpr int n = 32;
    // Colour stays white throughout and only alpha is shaped below, so the particle's own colour
    // decides the tint.
    std::vector<uint8_t> px(n * n * 4, 255);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Samples pixel centres, mapped to -1 to 1 across the image.
            const float dx = (static_cast<float>(x) + 0.5f) / n * 2.0f - 1.0f;
            const float dy = (static_cast<float>(y) + 0.5f) / n * 2.0f - 1.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Alpha is full out to half the radius, then falls to zero at the rim and stays there
            // in the corners. Squaring softens the fall: at distance 0.75, a is 0.5 and the stored
            // byte is 63.
            const float a = std::clamp((1.0f - d) * 2.0f, 0.0f, 1.0f);
            px[(static_cast<size_t>(y) * n + x) * 4 + 3] = static_cast<uint8_t>(a * a * 255.0f);
        }
    return Sprite::Create(Texture::Create(n, n, std::move(px), "ParticleDot"), "ParticleDot");
}
}  // namespace

// The unnamed argument only selects this overload by its type.
std::span<const EnumName> EnumNames(ParticleBlend) { return kParticleBlendNames; }

const std::shared_ptr<Sprite>& ParticleSystemRenderer::DrawnSprite() const {
    // Built once, on the first call, and shared by all renderers that have no sprite.
    static const std::shared_ptr<Sprite> dot = MakeDot();
    return _sprite ? _sprite : dot;
}

size_t ParticleSystemRenderer::BuildBillboards(std::vector<UiVertex>& vertices,
                                               std::vector<uint32_t>& indices, Vec3 right, Vec3 up) const {
    const ParticleSystem* system = GetComponent<ParticleSystem>();
    if (!system || system->ParticleCount() == 0) return 0;
    const bool local = system->Settings().simulationSpace == ParticleSimulationSpace::Local;
    // Local particles follow the object's transform, while the others already hold world
    // positions. Only the centre is transformed, so the object's scale spreads particles apart
    // without enlarging them.
    const Mat4 toWorld = local ? GetTransform().LocalToWorldMatrix() : Mat4(1.0f);
    const Rect uv = DrawnSprite()->UvRect();
    for (const Particle& p : system->Particles()) {
        const Vec3 c = local ? Vec3(toWorld * Vec4(p.position, 1.0f)) : p.position;
        // Half the size on each side of the centre makes the quad as wide as the particle's size,
        // provided the camera axes have unit length.
        const Vec3 r = right * (p.size * 0.5f), u = up * (p.size * 0.5f);
        const uint32_t color = PackColor(p.color);
        // Indices count from the vertices already in the buffer, so several systems can append to
        // the same one. Each particle adds four vertices and six indices.
        const uint32_t a = static_cast<uint32_t>(vertices.size());
        vertices.push_back({c - r - u, uv.Min(), color});
        vertices.push_back({c - r + u, {uv.x, uv.y + uv.height}, color});
        vertices.push_back({c + r + u, uv.Max(), color});
        vertices.push_back({c + r - u, {uv.x + uv.width, uv.y}, color});
        indices.insert(indices.end(), {a, a + 1, a + 2, a, a + 2, a + 3});
    }
    return system->ParticleCount();
}

void ParticleSystemRenderer::Fields(FieldVisitor& f) {
    f.Field("sprite", _sprite);
    f.Field("blend", _blend);
    f.Field("sortingOrder", _sortingOrder);
}

void ParticleSystemRenderer::OnEnable() { RenderService::Get().Register(this); }
void ParticleSystemRenderer::OnDisable() { RenderService::Get().Unregister(this); }

// --- TextMesh ---------------------------------------------------------------------------------

void TextMesh::SetText(std::string text) {
    if (text == _text) return;
    _text = std::move(text);
    _dirty = true;
}

void TextMesh::SetFontSize(float size) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(size > 0.0f)) {
        Console::Error("TextMesh on '" + GetGameObject().Name() + "': font size must be positive; kept " +
                       std::to_string(_fontSize));
        return;
    }
    _fontSize = size;
    _dirty = true;
}

void TextMesh::SetCharacterSize(float size) {
    if (!(size > 0.0f)) {
        Console::Error("TextMesh on '" + GetGameObject().Name() +
                       "': character size must be positive; kept " + std::to_string(_characterSize));
        return;
    }
    _characterSize = size;
    _dirty = true;
}

void TextMesh::SetAnchor(TextAnchor a) {
    _anchor = a;
    _dirty = true;
}

void TextMesh::SetFontStyle(FontStyle s) {
    _fontStyle = s;
    _dirty = true;
}

const TextLayout& TextMesh::CurrentLayout(GlyphAtlas* atlas) {
    // Parsing depends only on the text, so a layout redone merely for the atlas reuses the parsed
    // result.
    if (_dirty) _parsed = ParseRichText(_text, true);
    // A layout made without an atlas has no glyphs and is redone once an atlas is given. A changed
    // atlas generation also forces a new layout. A call without an atlas returns whatever clean
    // layout is there, glyphs included.
    if (_dirty || (atlas && (!_layoutHasGlyphs || _layout.atlasGeneration != atlas->Generation()))) {
        TextStyle style;
        style.fontSize = _fontSize * _characterSize / 10.0f;
        style.style = _fontStyle;
        style.alignment = _anchor;
        style.horizontalOverflow = HorizontalWrapMode::Overflow;
        style.verticalOverflow = VerticalWrapMode::Overflow;
        // A zero-size rectangle at the origin: the anchor says which corner or edge of the
        // text block sits there.
        const float pixelsPerUnit = 64.0f / std::max(style.fontSize, 1e-4f);  // 64-pixel glyphs
        _layout = LayoutText(_parsed, style, Rect{}, pixelsPerUnit, atlas);
        _layoutHasGlyphs = atlas != nullptr;
        _dirty = false;
    }
    return _layout;
}

void TextMesh::BuildMesh(UiMeshBuilder& out, GlyphAtlas& atlas) {
    const TextLayout& layout = CurrentLayout(&atlas);
    const float boldOffset = layout.fontSize * 0.04f;
    for (const LayoutGlyph& g : layout.glyphs) {
        // The text colour is applied here and not in the layout, which is why SetColor need not
        // mark it stale. A tag replaces the colour but is still faded by the text's alpha: 0.5 and
        // 0.5 give 0.25.
        const Color c = g.colorTag ? Color(g.color.r, g.color.g, g.color.b, g.color.a * _color.a) : _color;
        out.AddQuad(g.quad.Min(), g.quad.Max(), g.uv, c);
        // Bold is imitated by drawing the glyph again, shifted right by 4% of the font size.
        if (g.fakeBold)
            out.AddQuad(g.quad.Min() + Vec2(boldOffset, 0.0f), g.quad.Max() + Vec2(boldOffset, 0.0f), g.uv,
                        c);
    }
}

void TextMesh::Fields(FieldVisitor& f) {
    f.Field("text", _text);
    f.Field("fontSize", _fontSize);
    if (!(_fontSize > 0.0f)) f.Fail("fontSize must be positive");
    f.Field("characterSize", _characterSize);
    if (!(_characterSize > 0.0f)) f.Fail("characterSize must be positive");
    f.Field("color", _color);
    f.Field("anchor", _anchor);
    f.Field("fontStyle", _fontStyle);
    f.Field("sortingOrder", _sortingOrder);
    // The fields are filled directly, past the setters, so the layout has to be marked stale here.
    _dirty = true;
}

void TextMesh::OnEnable() { RenderService::Get().Register(this); }
void TextMesh::OnDisable() { RenderService::Get().Unregister(this); }

}  // namespace Platform
