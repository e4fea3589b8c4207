#pragma once
// Text: UI text inside a rectangle. Lays out with TextLayout (rich-text tags, wrapping,
// alignment, best fit, links) and draws glyphs from the shared atlas. Free text in the 3D
// world is TextMesh (platform/render/Renderers.h).

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Graphic.h"
#include "platform/ui/TextLayout.h"

namespace Platform {

class Font;

class Text : public Graphic {
public:
    const std::string& GetText() const { return _text; }
    void SetText(std::string text);
    /// Null means the default system font.
    const std::shared_ptr<Font>& GetFont() const { return _font; }
    void SetFont(std::shared_ptr<Font> font);
    float FontSize() const { return _style.fontSize; }
    void SetFontSize(float size);
    FontStyle GetFontStyle() const { return _style.style; }
    void SetFontStyle(FontStyle s);
    TextAnchor Alignment() const { return _style.alignment; }
    void SetAlignment(TextAnchor a);
    HorizontalWrapMode HorizontalOverflow() const { return _style.horizontalOverflow; }
    void SetHorizontalOverflow(HorizontalWrapMode m);
    VerticalWrapMode VerticalOverflow() const { return _style.verticalOverflow; }
    void SetVerticalOverflow(VerticalWrapMode m);
    float LineSpacing() const { return _style.lineSpacing; }
    void SetLineSpacing(float s);
    bool SupportRichText() const { return _richText; }
    void SetSupportRichText(bool on);
    bool ResizeTextForBestFit() const { return _style.bestFit; }
    void SetResizeTextForBestFit(bool on);
    void SetBestFitRange(int minSize, int maxSize);

    /// The tag-free text and its links.
    const RichText& Parsed() const { return _parsed; }
    /// Layout for the current rectangle (computed without glyphs when nothing drew yet).
    const TextLayout& CurrentLayout();
    Vec2 PreferredSize() { return CurrentLayout().preferredSize; }

    /// Index of the link under a rect-local point, or -1.
    int FindLinkIndex(Vec2 localPoint);
    /// The id of the link under a screen point (pixels, bottom-left origin), if any.
    /// World-space canvases are hit through the main camera.
    std::optional<std::string> FindLinkAtScreenPoint(Vec2 screenPoint);

    std::shared_ptr<Texture> MainTexture() const override;
    void PopulateMesh(UiMeshBuilder& out, const Rect& rect, const GraphicContext& ctx) override;
    void Fields(FieldVisitor& f) override;

private:
    const TextLayout& EnsureLayout(const Rect& rect, float pixelsPerUnit, GlyphAtlas* atlas);
    TextStyle Style() const;

    std::string _text;
    std::shared_ptr<Font> _font;
    TextStyle _style;
    bool _richText = true;
    RichText _parsed;
    TextLayout _layout;
    Rect _layoutRect;
    float _layoutPixels = -1.0f;
    bool _layoutHasGlyphs = false;
    bool _dirty = true;
};

}  // namespace Platform
