/*
 * Parses and lays out text on demand, then emits one or two quads per glyph. Setters only mark the
 * cached result dirty; EnsureLayout rebuilds it when the text is drawn or asked for a link. The
 * element's colour and tint stay out of the cache and are applied in PopulateMesh, so changing
 * them costs no new layout. Glyph UVs hold for one atlas generation, so a change of generation
 * also forces a rebuild.
 */
#include "platform/ui/Text.h"

#include <algorithm>

#include "platform/core/Console.h"
#include "platform/render/Font.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiSystem.h"

namespace Platform {

void Text::SetText(std::string text) {
    // Setting the same text again each frame keeps the cached layout.
    if (text == _text) return;
    _text = std::move(text);
    _dirty = true;
}

void Text::SetFont(std::shared_ptr<Font> font) {
    _font = std::move(font);
    _dirty = true;
}

void Text::SetFontSize(float size) {
    // Written as a negated test so that NaN is caught along with negative sizes.
    if (!(size >= 0.0f)) {
        Console::Error("Text: font size " + std::to_string(size) + " on '" + GetGameObject().Name() +
                       "' is invalid; using 0");
        size = 0.0f;
    }
    if (size == _style.fontSize) return;
    _style.fontSize = size;
    _dirty = true;
}

void Text::SetFontStyle(FontStyle s) {
    _style.style = s;
    _dirty = true;
}
void Text::SetAlignment(TextAnchor a) {
    _style.alignment = a;
    _dirty = true;
}
void Text::SetHorizontalOverflow(HorizontalWrapMode m) {
    _style.horizontalOverflow = m;
    _dirty = true;
}
void Text::SetVerticalOverflow(VerticalWrapMode m) {
    _style.verticalOverflow = m;
    _dirty = true;
}
void Text::SetLineSpacing(float s) {
    _style.lineSpacing = s;
    _dirty = true;
}
void Text::SetSupportRichText(bool on) {
    _richText = on;
    _dirty = true;
}
void Text::SetResizeTextForBestFit(bool on) {
    _style.bestFit = on;
    _dirty = true;
}
void Text::SetBestFitRange(int minSize, int maxSize) {
    // Swapped bounds are put in order: 40 and 10 become 10 and 40. The lower one is at least 1.
    _style.minSize = std::max(1, std::min(minSize, maxSize));
    _style.maxSize = std::max(minSize, maxSize);
    _dirty = true;
}

void Text::Fields(FieldVisitor& f) {
    Graphic::Fields(f);
    f.Field("text", _text);
    // The font is stored by name and looked up again on reading. An empty name keeps the current
    // font.
    std::string fontName = _font ? _font->Name() : std::string();
    f.Field("font", fontName);
    if (!f.Writing() && !fontName.empty()) _font = Font::Find(fontName);
    f.Field("fontSize", _style.fontSize);
    f.Field("fontStyle", _style.style);
    f.Field("alignment", _style.alignment);
    f.Field("horizontalOverflow", _style.horizontalOverflow);
    f.Field("verticalOverflow", _style.verticalOverflow);
    f.Field("lineSpacing", _style.lineSpacing);
    f.Field("richText", _richText);
    f.Field("bestFit", _style.bestFit);
    f.Field("minSize", _style.minSize);
    f.Field("maxSize", _style.maxSize);
    _dirty = true;
}

// Adds the font and a neutral colour to the stored settings for each layout.
TextStyle Text::Style() const {
    TextStyle s = _style;
    s.font = _font;
    s.boldFont = _font ? _font : nullptr;
    s.color = Colors::White;  // the element's colour is applied per frame
    return s;
}

std::shared_ptr<Texture> Text::MainTexture() const { return GlyphAtlas::Shared().GetTexture(); }

// A null atlas asks for line data without glyphs, enough for link lookups. The returned reference
// points at the cache and its contents change with the next rebuild.
const TextLayout& Text::EnsureLayout(const Rect& rect, float pixelsPerUnit, GlyphAtlas* atlas) {
    // Markup is parsed again only when dirty; a new rectangle or pixel density reuses the parsed
    // text.
    if (_dirty) {
        _parsed = ParseRichText(_text, _richText);
    }
    // Pixel density, glyphs and atlas generation count only when an atlas is given. A layout made
    // without one is therefore rebuilt at the next draw.
    const bool stale =
        _dirty || !(rect == _layoutRect) || (atlas && !_layoutHasGlyphs) ||
        (atlas && (pixelsPerUnit != _layoutPixels || _layout.atlasGeneration != atlas->Generation()));
    if (stale) {
        _layout = LayoutText(_parsed, Style(), rect, pixelsPerUnit, atlas);
        _layoutRect = rect;
        _layoutPixels = pixelsPerUnit;
        _layoutHasGlyphs = atlas != nullptr;
        _dirty = false;
    }
    return _layout;
}

const TextLayout& Text::CurrentLayout() {
    const RectTransform* rt = GetRectTransform();
    const Rect rect = rt ? rt->GetRect() : Rect{};
    if (!_dirty && rect == _layoutRect) return _layout;  // glyphs or not, the lines are right
    // Reusing the last pixel density keeps the line breaks in step with what was drawn; 1 stands
    // in when there is none.
    return EnsureLayout(rect, _layoutPixels > 0.0f ? _layoutPixels : 1.0f, nullptr);
}

int Text::FindLinkIndex(Vec2 localPoint) { return CurrentLayout().FindLink(localPoint); }

std::optional<std::string> Text::FindLinkAtScreenPoint(Vec2 screenPoint) {
    UiSystem& ui = UiSystem::Get();
    // Rectangles must be up to date before the screen point is converted.
    ui.Layout();
    const std::optional<Vec2> local = ui.ScreenToLocal(GetGameObject(), screenPoint);
    if (!local) return std::nullopt;
    // This call may rebuild `_layout`, so the link ids are read only afterwards.
    const int link = FindLinkIndex(*local);
    if (link < 0 || link >= static_cast<int>(_layout.linkIds.size())) return std::nullopt;
    return _layout.linkIds[static_cast<size_t>(link)];
}

void Text::PopulateMesh(UiMeshBuilder& out, const Rect& rect, const GraphicContext& ctx) {
    const TextLayout& layout = EnsureLayout(rect, ctx.pixelsPerUnit, ctx.atlas);
    const Color base = DrawColor();
    const Color tint = TransitionTint();
    // At a font size of 50 the second copy of a fake-bold glyph is shifted right by 2 units.
    const float boldOffset = layout.fontSize * 0.04f;
    for (const LayoutGlyph& g : layout.glyphs) {
        // A colour tag replaces the element's RGB but still takes the tint. Its alpha is
        // multiplied by base.a, which already includes the tint's, so fading the element fades
        // tagged text too.
        const Color c =
            g.colorTag ? Color(g.color.r * tint.r, g.color.g * tint.g, g.color.b * tint.b, g.color.a * base.a)
                       : base;
        out.AddQuad(g.quad.Min(), g.quad.Max(), g.uv, c);
        if (g.fakeBold)
            out.AddQuad(g.quad.Min() + Vec2(boldOffset, 0.0f), g.quad.Max() + Vec2(boldOffset, 0.0f), g.uv,
                        c);
    }
}

}  // namespace Platform
