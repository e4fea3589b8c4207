#pragma once
// Drawable UI elements: the Graphic base, images, raw images and masks.
//
// Graphics draw in hierarchy order (depth first, parents before children, siblings in
// order) inside their canvas. Every graphic with raycastTarget set catches pointers inside
// its rectangle, even a fully transparent one (the usual full-screen touch catcher).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/render/Geometry.h"

namespace Platform {

class Texture;
class Sprite;
class GlyphAtlas;
class RectTransform;
class Canvas;

/// Local-space geometry a graphic emits; the UI pass moves it to world space.
struct UiMeshBuilder {
    struct Vertex {
        Vec2 position;
        Vec2 uv;
        Color color;
    };
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;

    void Clear() {
        vertices.clear();
        indices.clear();
    }
    uint32_t Add(Vec2 position, Vec2 uv, Color color) {
        vertices.push_back({position, uv, color});
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    /// Axis-aligned quad from `min` to `max`, uv rectangle `uv`.
    void AddQuad(Vec2 min, Vec2 max, const Rect& uv, Color color);
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
};

/// What a graphic may need while building its geometry.
struct GraphicContext {
    GlyphAtlas* atlas = nullptr;
    /// Screen pixels per canvas unit (text rasterization size).
    float pixelsPerUnit = 1.0f;
};

class Graphic : public Component {
public:
    Color GetColor() const { return _color; }
    void SetColor(Color c) { _color = c; }
    bool RaycastTarget() const { return _raycastTarget; }
    void SetRaycastTarget(bool on) { _raycastTarget = on; }
    /// Unmaskable graphics draw over the masks above them.
    bool Maskable() const { return _maskable; }
    void SetMaskable(bool on) { _maskable = on; }
    /// Extra tint set by a button's colour transition; multiplies the colour when drawn.
    Color TransitionTint() const { return _tint; }
    void SetTransitionTint(Color c) { _tint = c; }

    /// Transient.
    RectTransform* GetRectTransform() const;

    /// The texture the geometry samples; null means the atlas' white block.
    virtual std::shared_ptr<Texture> MainTexture() const { return nullptr; }
    /// Local geometry inside `rect` (the rectangle relative to the pivot).
    virtual void PopulateMesh(UiMeshBuilder& out, const Rect& rect, const GraphicContext& ctx) = 0;
    /// Whether a hit at `local` (rect-local) counts, after the rectangle test.
    virtual bool IsRaycastLocationValid(Vec2 /*local*/) const { return true; }

    void Fields(FieldVisitor& f) override;
    void Awake() override;

protected:
    Color DrawColor() const { return _color * _tint; }

private:
    Color _color = Colors::White;
    Color _tint = Colors::White;
    bool _raycastTarget = true;
    bool _maskable = true;
};

// ---------------------------------------------------------------------------------------
enum class ImageType { Simple, Sliced, Filled };
std::span<const EnumName> EnumNames(ImageType);
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };
std::span<const EnumName> EnumNames(FillMethod);

/// Fill origins: Horizontal Left 0 / Right 1; Vertical Bottom 0 / Top 1; Radial90
/// BottomLeft 0, TopLeft 1, TopRight 2, BottomRight 3; Radial180 Bottom 0, Left 1, Top 2,
/// Right 3; Radial360 Bottom 0, Right 1, Top 2, Left 3.
class Image : public Graphic {
public:
    const std::shared_ptr<Sprite>& GetSprite() const { return _sprite; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { _sprite = std::move(sprite); }
    ImageType Type() const { return _type; }
    void SetType(ImageType t) { _type = t; }
    FillMethod GetFillMethod() const { return _fillMethod; }
    void SetFillMethod(FillMethod m) { _fillMethod = m; }
    int FillOrigin() const { return _fillOrigin; }
    void SetFillOrigin(int origin) { _fillOrigin = origin; }
    /// 0..1 (clamped); only Filled images use it.
    float FillAmount() const { return _fillAmount; }
    void SetFillAmount(float amount) { _fillAmount = Clamp01(amount); }
    bool FillClockwise() const { return _fillClockwise; }
    void SetFillClockwise(bool cw) { _fillClockwise = cw; }
    bool PreserveAspect() const { return _preserveAspect; }
    void SetPreserveAspect(bool on) { _preserveAspect = on; }
    /// Sizes the rectangle to the sprite's pixel size.
    void SetNativeSize();

    std::shared_ptr<Texture> MainTexture() const override;
    void PopulateMesh(UiMeshBuilder& out, const Rect& rect, const GraphicContext& ctx) override;
    void Fields(FieldVisitor& f) override;

private:
    void Sliced(UiMeshBuilder& out, const Rect& rect, const Rect& uv, Color color,
                const GraphicContext& ctx) const;
    void Filled(UiMeshBuilder& out, const Rect& rect, const Rect& uv, Color color) const;
    void Radial(UiMeshBuilder& out, const Rect& rect, const Rect& uv, Color color) const;

    std::shared_ptr<Sprite> _sprite;
    ImageType _type = ImageType::Simple;
    FillMethod _fillMethod = FillMethod::Radial360;
    int _fillOrigin = 0;
    float _fillAmount = 1.0f;
    bool _fillClockwise = true;
    bool _preserveAspect = false;
};

/// Draws a whole texture (or part of it, by uvRect) without sprite data.
class RawImage : public Graphic {
public:
    const std::shared_ptr<Texture>& GetTexture() const { return _texture; }
    void SetTexture(std::shared_ptr<Texture> t) { _texture = std::move(t); }
    Rect UvRect() const { return _uvRect; }
    void SetUvRect(Rect r) { _uvRect = r; }

    std::shared_ptr<Texture> MainTexture() const override;
    void PopulateMesh(UiMeshBuilder& out, const Rect& rect, const GraphicContext& ctx) override;
    void Fields(FieldVisitor& f) override;

private:
    std::shared_ptr<Texture> _texture;
    Rect _uvRect{0.0f, 0.0f, 1.0f, 1.0f};
};

/// Clips the children of its object to the shape of the graphic on the same object
/// (stencil). Pointers outside the mask do not reach the masked children.
class Mask : public Component {
public:
    bool ShowMaskGraphic() const { return _showMaskGraphic; }
    void SetShowMaskGraphic(bool on) { _showMaskGraphic = on; }
    void Fields(FieldVisitor& f) override;

private:
    friend class UiSystem;
    bool _showMaskGraphic = true;
    bool _warnedNoGraphic = false;
};

/// [x, y, width, height].
void VisitField(FieldVisitor& v, Rect& rect);

}  // namespace Platform
