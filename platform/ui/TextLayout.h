#pragma once
// Rich-text parsing and text layout, shared by UI text and world-space text. Pure CPU code:
// usable headless, where it still answers link hit tests and preferred sizes.
//
// Rich-text tags: <b>…</b>, <color=#RRGGBB>…</color> (also #RRGGBBAA and a few names:
// red, green, blue, white, black, yellow, orange, purple, grey), <link="id">…</link> (the
// quotes are optional). Tags nest; a closing tag without its opening one is dropped; an
// unknown or malformed tag stays in the text as written.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Fields.h"
#include "platform/core/Math.h"
#include "platform/render/Geometry.h"

namespace Platform {

class Font;
class GlyphAtlas;

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};
std::span<const EnumName> EnumNames(TextAnchor);

enum class FontStyle { Normal, Bold };
std::span<const EnumName> EnumNames(FontStyle);

enum class HorizontalWrapMode { Wrap, Overflow };
std::span<const EnumName> EnumNames(HorizontalWrapMode);
enum class VerticalWrapMode { Truncate, Overflow };
std::span<const EnumName> EnumNames(VerticalWrapMode);

/// A run of the tag-free text with one set of attributes. Offsets are bytes into `plain`.
struct RichSpan {
    size_t begin = 0, end = 0;
    bool bold = false;
    bool hasColor = false;
    Color color = Colors::White;
    int link = -1;  // index into RichText::linkIds
};

struct RichText {
    std::string plain;
    std::vector<RichSpan> spans;  // cover `plain` in order, without gaps
    std::vector<std::string> linkIds;
};

/// Splits tags from text. With `richText` false everything is literal.
RichText ParseRichText(std::string_view text, bool richText = true);

struct TextStyle {
    std::shared_ptr<Font> font;      // null: the default font
    std::shared_ptr<Font> boldFont;  // null: the default bold font
    float fontSize = 14.0f;
    FontStyle style = FontStyle::Normal;
    Color color = Colors::White;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float lineSpacing = 1.0f;
    bool bestFit = false;  // largest whole size in [minSize, maxSize] that fits the rect
    int minSize = 10, maxSize = 40;
};

struct LayoutGlyph {
    Rect quad;                    // in rect-local units, y up
    Rect uv;                      // in the atlas
    Color color = Colors::White;  // the style's colour, or the <color> tag's
    bool colorTag = false;        // coloured by a tag (the element's colour only adds alpha)
    int link = -1;
    bool fakeBold = false;  // no bold face: drawn twice, slightly offset
};

struct LinkBox {
    int link = -1;
    Rect box;  // rect-local
};

struct TextLayout {
    std::vector<LayoutGlyph> glyphs;
    std::vector<LinkBox> linkBoxes;
    std::vector<std::string> linkIds;
    float fontSize = 0.0f;     // the size used (best fit may change it)
    int lineCount = 0;         // lines shown
    int totalLines = 0;        // lines before truncation
    Vec2 preferredSize{0.0f};  // widest line without wrapping; height of the wrapped lines
    uint32_t atlasGeneration = 0;

    /// Index into linkIds of the link under `point` (rect-local), or -1.
    int FindLink(Vec2 point) const;
};

/// Lays `text` out in `rect` (rect-local units). Glyphs are rasterized at fontSize ×
/// `pixelsPerUnit` pixels. Without an atlas only the lines and link boxes are computed.
TextLayout LayoutText(const RichText& text, const TextStyle& style, Rect rect, float pixelsPerUnit,
                      GlyphAtlas* atlas);

/// Decodes UTF-8; invalid bytes become U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

}  // namespace Platform
