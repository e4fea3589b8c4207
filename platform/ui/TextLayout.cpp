/*
 * Turns tagged text into positioned glyph quads and link rectangles. Parsing produces a tag-free
 * string plus spans carrying bold, colour and link attributes; layout decodes those spans into
 * characters with advances, breaks them into lines, then walks a pen along the lines to place
 * glyphs. Best fit repeats the measuring half for several sizes before anything is placed. The
 * functions share no state of their own: the caller's glyph atlas is the one thing that changes,
 * and its generation is compared before and after placement, because glyph coordinates from two
 * generations must not be mixed.
 */
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/render/Font.h"

namespace Platform {

namespace {

// The numbers follow the enumerators of TextAnchor, whose values layout also splits arithmetically
// into a row and a column, so neither list can be reordered alone.
constexpr EnumName kAnchorNames[] = {
    {"UpperLeft", 0},   {"UpperCenter", 1}, {"UpperRight", 2},  {"MiddleLeft", 3}, {"MiddleCenter", 4},
    {"MiddleRight", 5}, {"LowerLeft", 6},   {"LowerCenter", 7}, {"LowerRight", 8},
};
constexpr EnumName kStyleNames[] = {{"Normal", 0}, {"Bold", 1}};
constexpr EnumName kHorizontalNames[] = {{"Wrap", 0}, {"Overflow", 1}};
constexpr EnumName kVerticalNames[] = {{"Truncate", 0}, {"Overflow", 1}};

struct NamedColor {
    std::string_view name;
    Color color;
};
constexpr NamedColor kNamedColors[] = {
    {"red", {1, 0, 0, 1}},           {"green", {0, 0.5f, 0, 1}},
    {"blue", {0, 0, 1, 1}},          {"white", {1, 1, 1, 1}},
    {"black", {0, 0, 0, 1}},         {"yellow", {1, 0.92f, 0.016f, 1}},
    {"orange", {1, 0.5f, 0, 1}},     {"purple", {0.63f, 0.13f, 0.94f, 1}},
    {"grey", {0.5f, 0.5f, 0.5f, 1}},
};

// Strips one matching pair of single or double quotes. The size check keeps a lone quote from
// counting as both ends; mismatched quotes come back unchanged.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        return v.substr(1, v.size() - 2);
    return v;
}

// Writes `out` only on success, so a caller can treat false as "not a colour tag" and leave the
// text as it is.
bool ParseColor(std::string_view value, Color& out) {
    value = Unquote(value);
    if (!value.empty() && value.front() == '#') {
        // The fallback has a negative red channel, which tells a failed parse apart from a real
        // colour such as black.
        const Color bad{-1.0f, 0, 0, 0};
        const Color c = ColorFromHex(value, bad);
        if (c.r < 0.0f) return false;
        out = c;
        return true;
    }
    // Names are compared exactly, so "Red" does not match "red".
    for (const auto& named : kNamedColors)
        if (named.name == value) {
            out = named.color;
            return true;
        }
    return false;
}

}  // namespace

std::span<const EnumName> EnumNames(TextAnchor) { return kAnchorNames; }
std::span<const EnumName> EnumNames(FontStyle) { return kStyleNames; }
std::span<const EnumName> EnumNames(HorizontalWrapMode) { return kHorizontalNames; }
std::span<const EnumName> EnumNames(VerticalWrapMode) { return kVerticalNames; }

// --- Rich text ------------------------------------------------------------------------------

RichText ParseRichText(std::string_view text, bool richText) {
    RichText out;
    int boldDepth = 0;
    std::vector<Color> colors;
    std::vector<int> links;

    // Appends a literal piece under the attributes in force now, so it has to run before a tag
    // changes any of the stacks. A piece that touches the last span and has equal attributes
    // extends it: "a<b></b>b" yields one span covering bytes 0 to 2.
    auto emit = [&](std::string_view piece) {
        if (piece.empty()) return;
        RichSpan attrs;
        attrs.bold = boldDepth > 0;
        attrs.hasColor = !colors.empty();
        if (attrs.hasColor) attrs.color = colors.back();
        attrs.link = links.empty() ? -1 : links.back();
        const size_t begin = out.plain.size();
        out.plain.append(piece);
        if (!out.spans.empty()) {
            RichSpan& last = out.spans.back();
            if (last.end == begin && last.bold == attrs.bold && last.hasColor == attrs.hasColor &&
                (!attrs.hasColor || last.color == attrs.color) && last.link == attrs.link) {
                last.end = out.plain.size();
                return;
            }
        }
        attrs.begin = begin;
        attrs.end = out.plain.size();
        out.spans.push_back(attrs);
    };

    if (!richText) {
        emit(text);
        return out;
    }

    size_t literalStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        const size_t close = text.find('>', i + 1);
        // With no '>' left, no later tag can close either, so the rest is literal.
        if (close == std::string_view::npos) break;
        const std::string_view tag = text.substr(i + 1, close - i - 1);
        bool known = true;
        if (tag == "b") {
            emit(text.substr(literalStart, i - literalStart));
            ++boldDepth;
        } else if (tag == "/b") {
            emit(text.substr(literalStart, i - literalStart));
            if (boldDepth > 0) --boldDepth;
        } else if (tag.starts_with("color=")) {
            Color c;
            if (ParseColor(tag.substr(6), c)) {
                emit(text.substr(literalStart, i - literalStart));
                colors.push_back(c);
            } else {
                // Neither the stacks nor literalStart have moved, so the tag's own characters go
                // out with the next literal piece.
                known = false;
            }
        } else if (tag == "/color") {
            emit(text.substr(literalStart, i - literalStart));
            if (!colors.empty()) colors.pop_back();
        } else if (tag.starts_with("link=")) {
            emit(text.substr(literalStart, i - literalStart));
            // Each opening tag gets its own index, even when an id repeats, so two links with the
            // same id remain distinct.
            out.linkIds.emplace_back(Unquote(tag.substr(5)));
            links.push_back(static_cast<int>(out.linkIds.size() - 1));
        } else if (tag == "/link") {
            emit(text.substr(literalStart, i - literalStart));
            if (!links.empty()) links.pop_back();
        } else {
            known = false;
        }
        if (known) {
            // Literal text resumes after the tag. In "<b>Hi</b>" literalStart becomes 3, the
            // closing tag at 5 emits bytes 3 to 5, and literalStart becomes 9.
            i = close + 1;
            literalStart = i;
        } else {
            // Stepping by one character matters for "1 < 2 <b>x": the first '<' pairs with the '>'
            // of the real tag, which must still be found afterwards.
            ++i;  // the '<' stays literal; look for the next tag after it
        }
    }
    emit(text.substr(literalStart));
    return out;
}

// Emits at most one code point per input byte, so the reserve is enough. After a bad sequence it
// advances a single byte and tries again from there.
std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the sequence length; 0 marks a stray continuation
        // byte or an impossible lead.
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte, then adds six per continuation byte. For C3 A9
        // this is 3, then 3 * 64 + 0x29 = 0xE9.
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

// --- Layout ---------------------------------------------------------------------------------

namespace {

// One decoded character with its attributes resolved. The advance holds for the size it was built
// with, so a new size needs new records. The font is borrowed and must outlive the record.
struct Char {
    char32_t cp;
    const Font* font;
    bool bold;      // requested bold
    bool fakeBold;  // requested bold without a bold face
    bool colorTag;
    Color color;
    int link;
    float advance;
};

// The space or newline that ended the line lies outside the range, so it is never drawn.
struct Line {
    size_t begin, end;  // chars [begin, end)
    float width;        // without trailing spaces
};

bool IsSpace(char32_t c) { return c == ' ' || c == '\t'; }

std::vector<Char> BuildChars(const RichText& text, const TextStyle& style, const Font& regular,
                             const Font& bold, float size) {
    std::vector<Char> chars;
    // Identity of the two font objects is what signals a missing bold face. Faked bold then widens
    // each advance by 4% of the size, 0.8 units at size 20.
    const bool hasBoldFace = &bold != &regular;
    for (const RichSpan& span : text.spans) {
        const std::u32string cps =
            DecodeUtf8(std::string_view(text.plain).substr(span.begin, span.end - span.begin));
        const bool b = span.bold || style.style == FontStyle::Bold;
        const Font& f = b && hasBoldFace ? bold : regular;
        // A tag replaces the style's colour but not its alpha: tag alpha 0.5 under style alpha 0.5
        // gives 0.25.
        const Color color =
            span.hasColor ? Color(span.color.r, span.color.g, span.color.b, span.color.a * style.color.a)
                          : style.color;
        for (char32_t cp : cps) {
            // Dropping the carriage return makes "\r\n" a single line break.
            if (cp == '\r') continue;
            const float adv =
                cp == '\n' ? 0.0f : f.Advance(cp, size) + (b && !hasBoldFace ? size * 0.04f : 0.0f);
            chars.push_back({cp, &f, b, b && !hasBoldFace, span.hasColor, color, span.link, adv});
        }
    }
    return chars;
}

// Breaks greedily at the last space, or inside a word that has none. With advances of 10 and a
// limit of 35, "aa bb" overflows at the first 'b' (40), giving the ranges [0,2) and [3,5). At
// least one line is returned, even for no characters.
std::vector<Line> BreakLines(const std::vector<Char>& chars, float size, bool wrap, float maxWidth) {
    std::vector<Line> lines;
    size_t begin = 0;
    float width = 0.0f;
    size_t lastBreak = SIZE_MAX;  // index of a space where the line may break
    // Kerning is added between neighbours of the same font, exactly as the pen moves during
    // placement, so that centred and right-aligned lines end where they were measured to end.
    auto trimmedWidth = [&](size_t b, size_t e) {
        float w = 0.0f, trailing = 0.0f;
        for (size_t k = b; k < e; ++k) {
            w += chars[k].advance;
            if (k + 1 < e && chars[k].font == chars[k + 1].font)
                w += chars[k].font->Kerning(chars[k].cp, chars[k + 1].cp, size);
            trailing = IsSpace(chars[k].cp) ? trailing + chars[k].advance : 0.0f;
        }
        return w - trailing;
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        const Char& c = chars[i];
        if (c.cp == '\n') {
            lines.push_back({begin, i, trimmedWidth(begin, i)});
            begin = i + 1;
            width = 0.0f;
            lastBreak = SIZE_MAX;
            continue;
        }
        // Spaces may hang past the edge without causing a break. Requiring i > begin leaves at
        // least one character on a line, however narrow the rectangle.
        if (wrap && !IsSpace(c.cp) && i > begin && width + c.advance > maxWidth + 0.001f) {
            if (lastBreak != SIZE_MAX && lastBreak >= begin) {
                lines.push_back({begin, lastBreak, trimmedWidth(begin, lastBreak)});
                begin = lastBreak + 1;
            } else {
                lines.push_back({begin, i, trimmedWidth(begin, i)});
                begin = i;
            }
            lastBreak = SIZE_MAX;
            // Spaces that now open the line do not count.
            while (begin < i && IsSpace(chars[begin].cp)) ++begin;
            // The part of the word already passed moves down with the break, so the running width
            // restarts from its sum instead of zero.
            width = 0.0f;
            for (size_t k = begin; k < i; ++k) width += chars[k].advance;
        }
        if (IsSpace(c.cp)) lastBreak = i;
        width += c.advance;
    }
    // Text ending in a newline therefore gets a final empty line: "a\n" counts as two.
    lines.push_back({begin, chars.size(), trimmedWidth(begin, chars.size())});
    return lines;
}

// Line steps between baselines, plus the first line's ascent and the last line's descent, which is
// negative below the baseline. Three lines with step 12, ascent 10 and descent -3 give 24 + 13 =
// 37.
float BlockHeight(const Font& f, float size, float spacing, size_t lineCount) {
    if (lineCount == 0) return 0.0f;
    return static_cast<float>(lineCount - 1) * f.LineHeight(size) * spacing +
           (f.Ascent(size) - f.Descent(size));
}

}  // namespace

// A link wrapped over several lines has several boxes with the same index, so any of them can
// answer.
int TextLayout::FindLink(Vec2 point) const {
    for (const LinkBox& b : linkBoxes)
        if (b.box.Contains(point)) return b.link;
    return -1;
}

namespace {

TextLayout LayoutTextOnce(const RichText& text, const TextStyle& style, Rect rect, float pixelsPerUnit,
                          GlyphAtlas* atlas, bool retried) {
    TextLayout out;
    out.linkIds = text.linkIds;
    // These pointers keep the fonts alive while the characters refer to them by plain address.
    const std::shared_ptr<Font> regularPtr = style.font ? style.font : Font::Default(false);
    // A custom font without a bold partner stands in for its own bold, which leads to faked bold
    // rather than to a different typeface.
    const std::shared_ptr<Font> boldPtr =
        style.boldFont ? style.boldFont : (style.font ? style.font : Font::Default(true));
    const Font& regular = *regularPtr;
    const Font& bold = *boldPtr;
    const bool wrap = style.horizontalOverflow == HorizontalWrapMode::Wrap;

    float size = std::max(0.0f, style.fontSize);
    std::vector<Char> chars;
    std::vector<Line> lines;
    auto layoutAt = [&](float s) {
        chars = BuildChars(text, style, regular, bold, s);
        lines = BreakLines(chars, s, wrap, rect.width);
    };
    if (style.bestFit && style.maxSize > 0) {
        // Largest whole size that fits; the smallest size when none does.
        int lo = std::max(1, std::min(style.minSize, style.maxSize)),
            hi = std::max(style.minSize, style.maxSize);
        int best = lo;
        // Binary search, relying on larger sizes needing more room. For 10 to 40 with 22 the
        // largest that fits, it tries 25, 17, 21, 23 and 22.
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            layoutAt(static_cast<float>(mid));
            float widest = 0.0f;
            for (const Line& l : lines) widest = std::max(widest, l.width);
            const bool fits = BlockHeight(regular, static_cast<float>(mid), style.lineSpacing,
                                          lines.size()) <= rect.height + 0.01f &&
                              (wrap || widest <= rect.width + 0.01f);
            if (fits) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        size = static_cast<float>(best);
    }
    // The last size tried need not be the best one, so the characters and lines are rebuilt for
    // the chosen size.
    layoutAt(size);
    out.fontSize = size;
    out.totalLines = static_cast<int>(lines.size());

    // Preferred size: widest unwrapped line, wrapped height.
    {
        float widest = 0.0f;
        // Wrapped lines say nothing about the natural width, so the same characters are broken
        // again at newlines only.
        if (wrap) {
            for (const Line& l : BreakLines(chars, size, false, 0.0f)) widest = std::max(widest, l.width);
        } else {
            for (const Line& l : lines) widest = std::max(widest, l.width);
        }
        out.preferredSize = {widest, BlockHeight(regular, size, style.lineSpacing, lines.size())};
    }

    const float lineAdvance = regular.LineHeight(size) * style.lineSpacing;
    const float ascent = regular.Ascent(size), descent = regular.Descent(size);
    size_t shown = lines.size();
    // Drops whole lines from the bottom, possibly down to none. With the 37-unit block above and a
    // height of 30, two lines (25) remain.
    if (style.verticalOverflow == VerticalWrapMode::Truncate) {
        while (shown > 0 && BlockHeight(regular, size, style.lineSpacing, shown) > rect.height + 0.01f)
            --shown;
    }
    out.lineCount = static_cast<int>(shown);
    const float blockHeight = BlockHeight(regular, size, style.lineSpacing, shown);

    const int anchor = static_cast<int>(style.alignment);
    // MiddleRight is 5, so column 2 and row 1.
    const int column = anchor % 3, row = anchor / 3;
    // The upper edge of the block, with y pointing up. In a rectangle from 0 to 100, a block of 40
    // starts at 100, 70 or 40 for the three rows.
    float top = row == 0   ? rect.y + rect.height
                : row == 1 ? rect.y + rect.height * 0.5f + blockHeight * 0.5f
                           : rect.y + blockHeight;

    const int pixelSize = static_cast<int>(std::lround(std::max(1.0f, size * pixelsPerUnit)));
    // Converts bitmap pixels back to layout units: size 14 at 1.5 pixels per unit rasterizes at
    // 21, so a pixel is 14 / 21 units. The divisor stays within 4 to 256 even when pixelSize does
    // not.
    const float unitsPerPixel = size / static_cast<float>(std::clamp(pixelSize, 4, 256));
    const uint32_t generationBefore = atlas ? atlas->Generation() : 0;

    for (size_t li = 0; li < shown; ++li) {
        const Line& line = lines[li];
        const float baseline = top - ascent - static_cast<float>(li) * lineAdvance;
        float x = column == 0   ? rect.x
                  : column == 1 ? rect.x + (rect.width - line.width) * 0.5f
                                : rect.x + rect.width - line.width;
        int openLink = -1;
        float linkStart = 0.0f;
        // Ends the open link's box at the pen position. It also runs at the end of the line, so a
        // link continuing below gets a separate box there.
        auto closeLink = [&](float endX) {
            if (openLink < 0) return;
            out.linkBoxes.push_back(
                {openLink, Rect{linkStart, baseline + descent, endX - linkStart, ascent - descent}});
            openLink = -1;
        };
        for (size_t k = line.begin; k < line.end; ++k) {
            const Char& c = chars[k];
            if (c.link != openLink) {
                closeLink(x);
                if (c.link >= 0) {
                    openLink = c.link;
                    linkStart = x;
                }
            }
            // Only the drawing is skipped here; the pen advances regardless, so link boxes come
            // out the same without an atlas.
            if (atlas && c.font->CanDraw() && !IsSpace(c.cp)) {
                const AtlasGlyph g = atlas->Get(*c.font, c.cp, pixelSize);
                if (!g.empty) {
                    const float s = unitsPerPixel;
                    LayoutGlyph lg;
                    lg.quad = {x + g.offset.x * s, baseline + g.offset.y * s, g.size.x * s, g.size.y * s};
                    const float inv = 1.0f / static_cast<float>(atlas->Size());
                    lg.uv = {g.pixels.x * inv, g.pixels.y * inv, g.pixels.width * inv, g.pixels.height * inv};
                    lg.color = c.color;
                    lg.colorTag = c.colorTag;
                    lg.link = c.link;
                    lg.fakeBold = c.fakeBold;
                    out.glyphs.push_back(lg);
                }
            }
            x += c.advance;
            if (k + 1 < line.end && chars[k + 1].font == c.font)
                x += c.font->Kerning(c.cp, chars[k + 1].cp, size);
        }
        closeLink(x);
    }
    out.atlasGeneration = atlas ? atlas->Generation() : 0;
    // Quads fetched before the rebuild hold outdated atlas coordinates. The flag limits this to
    // one repeat, and the stored generation describes whichever attempt is returned.
    if (atlas && out.atlasGeneration != generationBefore && !retried) {
        // The atlas was rebuilt while glyphs were fetched: fetch them all again, once.
        return LayoutTextOnce(text, style, rect, pixelsPerUnit, atlas, true);
    }
    return out;
}

}  // namespace

TextLayout LayoutText(const RichText& text, const TextStyle& style, Rect rect, float pixelsPerUnit,
                      GlyphAtlas* atlas) {
    return LayoutTextOnce(text, style, rect, pixelsPerUnit, atlas, false);
}

}  // namespace Platform
