/*
 * Builds the local-space triangles of images and raw images, and reads or writes the settings they
 * are built from. Image::PopulateMesh picks the UV rectangle, may shrink the target rectangle to
 * the sprite's aspect, then emits one quad, a nine-part grid or a partial fill. Each path appends
 * to the caller's UiMeshBuilder and none clears it, so indices count from the vertices already
 * present. Positions and UVs are cut by the same fractions in a fill, which makes it reveal the
 * picture rather than squash it.
 */
#include "platform/ui/Graphic.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Console.h"
#include "platform/render/Font.h"
#include "platform/render/Texture.h"
#include "platform/ui/RectTransform.h"

namespace Platform {

namespace {

// The numbers must match the enumerator values in the header, where declaration order sets them.
// The same holds for the fill methods below.
constexpr EnumName kImageTypeNames[] = {{"Simple", 0}, {"Sliced", 1}, {"Filled", 2}};
constexpr EnumName kFillMethodNames[] = {
    {"Horizontal", 0}, {"Vertical", 1}, {"Radial90", 2}, {"Radial180", 3}, {"Radial360", 4}};

// Carries a point's relative place in `rect` over to `uv`. With x = 25 in a rectangle 100 wide
// starting at 0, and a UV range of 0.5 to 0.75, the result is 0.5 + 0.25 * 0.25 = 0.5625.
Vec2 MapUv(Vec2 p, const Rect& rect, const Rect& uv) {
    // A rectangle without width or height maps to the low UV edge instead of dividing by zero.
    const Vec2 t{rect.width != 0.0f ? (p.x - rect.x) / rect.width : 0.0f,
                 rect.height != 0.0f ? (p.y - rect.y) / rect.height : 0.0f};
    return uv.Min() + t * uv.Size();
}

// Where a ray from `c` (inside or on the edge of `r`) in direction `d` leaves the rectangle.
Vec2 ExitPoint(Vec2 c, Vec2 d, const Rect& r) {
    // Each axis the ray moves along gives the distance to the side ahead of it, and the smallest
    // one is where the ray leaves. Components within 1e-7 of zero are skipped, so a ray parallel
    // to a side is not divided by almost nothing.
    float t = 1e30f;
    if (d.x > 1e-7f) t = std::min(t, (r.x + r.width - c.x) / d.x);
    if (d.x < -1e-7f) t = std::min(t, (r.x - c.x) / d.x);
    if (d.y > 1e-7f) t = std::min(t, (r.y + r.height - c.y) / d.y);
    if (d.y < -1e-7f) t = std::min(t, (r.y - c.y) / d.y);
    // No usable direction was found, so the point stays at `c`.
    if (t > 1e29f) t = 0.0f;
    return c + d * std::max(0.0f, t);
}

}  // namespace

// The unnamed parameter only selects the overload; its value is not read.
std::span<const EnumName> EnumNames(ImageType) { return kImageTypeNames; }
std::span<const EnumName> EnumNames(FillMethod) { return kFillMethodNames; }

void VisitField(FieldVisitor& v, Rect& rect) {
    // The list starts with the current values, so one that a reader leaves alone gives back the
    // same rectangle.
    std::vector<float> values{rect.x, rect.y, rect.width, rect.height};
    VisitField(v, values);
    if (v.Writing()) return;
    // A list of the wrong length reports a failure and leaves `rect` as it was.
    if (values.size() != 4) {
        v.Fail("expected a rectangle [x, y, width, height]");
        return;
    }
    rect = {values[0], values[1], values[2], values[3]};
}

// Corners go bottom-left, top-left, top-right, bottom-right. Both triangles share the a-c diagonal
// and wind clockwise with y pointing up.
void UiMeshBuilder::AddQuad(Vec2 min, Vec2 max, const Rect& uv, Color color) {
    const uint32_t a = Add(min, uv.Min(), color);
    const uint32_t b = Add({min.x, max.y}, {uv.x, uv.y + uv.height}, color);
    const uint32_t c = Add(max, uv.Max(), color);
    const uint32_t d = Add({max.x, min.y}, {uv.x + uv.width, uv.y}, color);
    indices.insert(indices.end(), {a, b, c, a, c, d});
}

// --- Graphic ----------------------------------------------------------------------------------

RectTransform* Graphic::GetRectTransform() const { return GetComponent<RectTransform>(); }

// The geometry is built inside a RectTransform's rectangle, so an object without one gets it here.
void Graphic::Awake() {
    if (!GetComponent<RectTransform>()) GetGameObject().AddComponent<RectTransform>();
}

// The transition tint is left out: it is run-time state, and a loaded graphic keeps whatever tint
// it has.
void Graphic::Fields(FieldVisitor& f) {
    f.Field("color", _color);
    f.Field("raycastTarget", _raycastTarget);
    f.Field("maskable", _maskable);
}

// --- Image ------------------------------------------------------------------------------------

void Image::Fields(FieldVisitor& f) {
    Graphic::Fields(f);
    f.Field("sprite", _sprite);
    f.Field("imageType", _type);
    f.Field("fillMethod", _fillMethod);
    f.Field("fillOrigin", _fillOrigin);
    f.Field("fillAmount", _fillAmount);
    // Reading writes the member directly and bypasses SetFillAmount, so the range is enforced
    // again here. A stored 1.5 becomes 1.
    _fillAmount = Clamp01(_fillAmount);
    f.Field("fillClockwise", _fillClockwise);
    f.Field("preserveAspect", _preserveAspect);
}

// Null tells the renderer to use the atlas' white block, which matches the UVs that PopulateMesh
// picks when there is no sprite.
std::shared_ptr<Texture> Image::MainTexture() const { return _sprite ? _sprite->GetTexture() : nullptr; }

void Image::SetNativeSize() {
    if (!_sprite) return;
    if (RectTransform* rt = GetRectTransform()) {
        // At 100 pixels per unit one sprite pixel becomes one unit of the rectangle. At 50, a
        // sprite 64 pixels wide becomes 128 units wide.
        const float scale = 100.0f / _sprite->PixelsPerUnit();
        rt->SetSizeWithCurrentAnchors(RectAxis::Horizontal, _sprite->PixelRect().width * scale);
        rt->SetSizeWithCurrentAnchors(RectAxis::Vertical, _sprite->PixelRect().height * scale);
    }
}

void Image::PopulateMesh(UiMeshBuilder& out, const Rect& rectIn, const GraphicContext& ctx) {
    Rect rect = rectIn;
    const Color color = DrawColor();
    Rect uv;
    if (_sprite) {
        uv = _sprite->UvRect();
    } else {
        // A UV rectangle of zero size makes all corners sample the same spot, so the image is a
        // flat colour.
        const Vec2 w = ctx.atlas ? ctx.atlas->WhiteUv() : Vec2(0.5f);
        uv = {w.x, w.y, 0.0f, 0.0f};
    }
    // The height tests keep both divisions below valid. Sliced images keep the full rectangle even
    // with preserveAspect set.
    if (_preserveAspect && _sprite && _sprite->PixelRect().height > 0.0f && rect.height > 0.0f &&
        _type != ImageType::Sliced) {
        const float spriteAspect = _sprite->PixelRect().width / _sprite->PixelRect().height;
        const float rectAspect = rect.width / rect.height;
        // The sprite is fitted inside and centred, whatever the pivot. A 200 x 100 sprite in a 100
        // x 100 rectangle has aspect 2 against 1, so the height becomes 50 and y moves up by 25.
        if (spriteAspect > rectAspect) {
            const float h = rect.width / spriteAspect;
            rect.y += (rect.height - h) * 0.5f;
            rect.height = h;
        } else {
            const float w = rect.height * spriteAspect;
            rect.x += (rect.width - w) * 0.5f;
            rect.width = w;
        }
    }
    switch (_type) {
        case ImageType::Simple:
            out.AddQuad(rect.Min(), rect.Max(), uv, color);
            break;
        case ImageType::Sliced:
            Sliced(out, rect, uv, color, ctx);
            break;
        case ImageType::Filled:
            Filled(out, rect, uv, color);
            break;
    }
}

// Splits the rectangle into a 3 x 3 grid: corners keep their border size, edges stretch along one
// axis and the middle along both. Without a border there is nothing to split, so one quad is
// enough.
void Image::Sliced(UiMeshBuilder& out, const Rect& rect, const Rect& uv, Color color,
                   const GraphicContext&) const {
    if (!_sprite || !_sprite->HasBorder()) {
        out.AddQuad(rect.Min(), rect.Max(), uv, color);
        return;
    }
    const Vec4 border = _sprite->Border();  // left, bottom, right, top in pixels
    const float unitsPerPixel = 100.0f / _sprite->PixelsPerUnit();
    Vec4 b = border * unitsPerPixel;
    // Borders larger than the rectangle shrink proportionally.
    const float sx = b.x + b.z > rect.width && b.x + b.z > 0.0f ? rect.width / (b.x + b.z) : 1.0f;
    // The second test matters when both borders are zero and the rectangle's size is negative: it
    // avoids dividing by zero.
    const float sy = b.y + b.w > rect.height && b.y + b.w > 0.0f ? rect.height / (b.y + b.w) : 1.0f;
    // Borders of 30 and 30 in a width of 40 scale by 40 / 60 to 20 each, which leaves nothing for
    // the middle column. The UV cuts below use the unscaled border, so the corner art is squeezed,
    // not cropped.
    b.x *= sx, b.z *= sx, b.y *= sy, b.w *= sy;
    const Rect px = _sprite->PixelRect();
    // A sprite with a border must have a texture here, because its size turns border pixels into
    // UVs.
    const float tw = static_cast<float>(_sprite->GetTexture()->Width()),
                th = static_cast<float>(_sprite->GetTexture()->Height());
    const float xs[4] = {rect.x, rect.x + b.x, rect.x + rect.width - b.z, rect.x + rect.width};
    const float ys[4] = {rect.y, rect.y + b.y, rect.y + rect.height - b.w, rect.y + rect.height};
    // The outer cuts come from `uv`, the inner ones from the pixel border. A sprite at pixel 64,
    // 32 wide, with borders of 8 in a texture 256 wide is cut at 72 / 256 and 88 / 256.
    const float us[4] = {uv.x, (px.x + border.x) / tw, (px.x + px.width - border.z) / tw, uv.x + uv.width};
    const float vs[4] = {uv.y, (px.y + border.y) / th, (px.y + px.height - border.w) / th, uv.y + uv.height};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // A missing border or a squeezed-out middle gives an empty cell, which adds no
            // geometry.
            if (xs[i + 1] - xs[i] <= 0.0f || ys[j + 1] - ys[j] <= 0.0f) continue;
            out.AddQuad({xs[i], ys[j]}, {xs[i + 1], ys[j + 1]},
                        Rect{us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]}, color);
        }
}

void Image::Filled(UiMeshBuilder& out, const Rect& rect, const Rect& uv, Color color) const {
    if (_fillAmount <= 0.0f) return;
    // Straight fills need only one smaller quad, and a full amount simply gives the whole
    // rectangle.
    if (_fillMethod == FillMethod::Horizontal || _fillMethod == FillMethod::Vertical) {
        Rect r = rect, u = uv;
        if (_fillMethod == FillMethod::Horizontal) {
            const float w = rect.width * _fillAmount, uw = uv.width * _fillAmount;
            // Origin 1 anchors the fill at the far end. With width 200 and amount 0.25 the strip
            // is 50 wide and starts 150 further right. Other origin values fill from the near end.
            if (_fillOrigin == 1) {
                r.x += rect.width - w;
                u.x += uv.width - uw;
            }
            r.width = w;
            u.width = uw;
        } else {
            const float h = rect.height * _fillAmount, uh = uv.height * _fillAmount;
            if (_fillOrigin == 1) {
                r.y += rect.height - h;
                u.y += uv.height - uh;
            }
            r.height = h;
            u.height = uh;
        }
        out.AddQuad(r.Min(), r.Max(), u, color);
        return;
    }
    // A complete radial fill is the whole rectangle, so a quad replaces the fan.
    if (_fillAmount >= 1.0f) {
        out.AddQuad(rect.Min(), rect.Max(), uv, color);
        return;
    }
    Radial(out, rect, uv, color);
}

// Emits a triangle fan from the centre to the rectangle's edge. The outline points are the two
// ends of the sweep plus the corners passed between them.
void Image::Radial(UiMeshBuilder& out, const Rect& rect, const Rect& uv, Color color) const {
    // Centre, start direction (degrees, counter-clockwise from +x) and full sweep of each
    // method and origin, for a clockwise fill; counter-clockwise starts at the other end.
    Vec2 centre = rect.Center();
    float start = -90.0f, sweep = 360.0f;
    // SetFillOrigin accepts any int, and this value indexes tables of four.
    const int origin = std::clamp(_fillOrigin, 0, 3);
    const Vec2 mn = rect.Min(), mx = rect.Max();
    if (_fillMethod == FillMethod::Radial360) {
        const float starts[4] = {-90.0f, 0.0f, 90.0f, 180.0f};
        start = starts[origin];
        sweep = 360.0f;
    } else if (_fillMethod == FillMethod::Radial180) {
        const Vec2 centres[4] = {{centre.x, mn.y}, {mn.x, centre.y}, {centre.x, mx.y}, {mx.x, centre.y}};
        const float starts[4] = {180.0f, 90.0f, 0.0f, -90.0f};
        centre = centres[origin];
        start = starts[origin];
        sweep = 180.0f;
    } else {
        const Vec2 centres[4] = {{mn.x, mn.y}, {mn.x, mx.y}, {mx.x, mx.y}, {mx.x, mn.y}};
        const float starts[4] = {90.0f, 0.0f, -90.0f, 180.0f};
        centre = centres[origin];
        start = starts[origin];
        sweep = 90.0f;
    }
    const float amount = sweep * _fillAmount;
    const float direction = _fillClockwise ? -1.0f : 1.0f;  // clockwise: decreasing angle
    // Radial90 from the bottom-left sweeps between 90 and 0 degrees. A quarter fill covers 90 to
    // 67.5 clockwise, or 0 to 22.5 counter-clockwise.
    const float a0 = _fillClockwise ? start : start - sweep;
    const float a1 = a0 + direction * amount;

    // Angles of the corners seen from the centre lie where the boundary bends.
    std::vector<float> angles{a0, a1};
    // Without the corners, a triangle spanning one would cut it off.
    const Vec2 corners[4] = {mn, {mn.x, mx.y}, mx, {mx.x, mn.y}};
    for (const Vec2& corner : corners) {
        const Vec2 d = corner - centre;
        // In Radial90 one corner is the centre itself and has no angle.
        if (glm::length(d) < 1e-6f) continue;
        float a = glm::degrees(std::atan2(d.y, d.x));
        // Bring the angle into the swept interval's range.
        const float lo = std::min(a0, a1), hi = std::max(a0, a1);
        while (a < lo) a += 360.0f;
        while (a > hi) a -= 360.0f;
        // Strict bounds leave out a corner that lies exactly on an end, which is already in the
        // list.
        if (a > lo && a < hi) angles.push_back(a);
    }
    // Angles must follow the sweep, since neighbours in the list become triangles. Half of a
    // clockwise Radial360 on a square from the bottom gives -90, -135, -225, -270, which is three
    // triangles covering the left half.
    if (direction < 0.0f)
        std::sort(angles.begin(), angles.end(), std::greater<float>());
    else
        std::sort(angles.begin(), angles.end());

    const uint32_t c = out.Add(centre, MapUv(centre, rect, uv), color);
    uint32_t previous = 0;
    for (size_t i = 0; i < angles.size(); ++i) {
        const float r = glm::radians(angles[i]);
        const Vec2 p = ExitPoint(centre, {std::cos(r), std::sin(r)}, rect);
        const uint32_t v = out.Add(p, MapUv(p, rect, uv), color);
        // The first point only opens the fan. The triangles wind the way the fill turns, so a
        // counter-clockwise fill winds opposite to AddQuad.
        if (i > 0) out.AddTriangle(c, previous, v);
        previous = v;
    }
}

// --- RawImage ---------------------------------------------------------------------------------

std::shared_ptr<Texture> RawImage::MainTexture() const { return _texture ? _texture : Texture::White(); }

// uvRect is passed on unclamped: a width of 2 spans the texture twice in UV space.
void RawImage::PopulateMesh(UiMeshBuilder& out, const Rect& rect, const GraphicContext&) {
    out.AddQuad(rect.Min(), rect.Max(), _uvRect, DrawColor());
}

void RawImage::Fields(FieldVisitor& f) {
    Graphic::Fields(f);
    f.Field("texture", _texture);
    f.Field("uvRect", _uvRect);
}

// --- Mask -------------------------------------------------------------------------------------

void Mask::Fields(FieldVisitor& f) { f.Field("showMaskGraphic", _showMaskGraphic); }

}  // namespace Platform
