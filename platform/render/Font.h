#pragma once
// TrueType fonts (stb_truetype) and the glyph atlas that every text draws from.
//
// Sizes are em sizes: a font at size 40 has an em square 40 units high. Text layout works
// in those units; glyphs are rasterized at a pixel size chosen by the caller (the size on
// screen) into one shared atlas texture, white with coverage in alpha, so text and plain
// images share a shader and a texture.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Result.h"
#include "platform/render/Geometry.h"

namespace Platform {

class Texture;

class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// Loads a TrueType/OpenType file.
    static Result<std::shared_ptr<Font>> LoadFile(const std::filesystem::path& file);
    /// The UI font, regular or bold: the one under the resources' Fonts/ folder (DejaVu
    /// Sans), else a common system sans. Looked up once; every unusable candidate is logged.
    /// With no font at all, a font that measures text but draws nothing (and says so once).
    static std::shared_ptr<Font> Default(bool bold = false);
    /// Overrides the system search (a setting); empty paths restore it.
    static void SetDefaultFontFiles(std::filesystem::path regular, std::filesystem::path bold = {});
    /// A font by file path or by a file name in the resources' Fonts/ folder or the system
    /// font folders ("DejaVuSerif.ttf"); logs and gives Default() when not found.
    static std::shared_ptr<Font> Find(std::string_view nameOrPath);

    const std::string& Name() const { return _name; }
    /// False for the metrics-only stand-in used when no font file exists.
    bool CanDraw() const { return !_data.empty(); }
    uint64_t Id() const { return _id; }

    /// Above the baseline, positive.
    float Ascent(float size) const { return _ascent * size; }
    /// Below the baseline, negative.
    float Descent(float size) const { return _descent * size; }
    /// Baseline to baseline.
    float LineHeight(float size) const { return (_ascent - _descent + _lineGap) * size; }
    float Advance(uint32_t codepoint, float size) const;
    float Kerning(uint32_t left, uint32_t right, float size) const;
    bool HasGlyph(uint32_t codepoint) const;

    /// Rasterizes one glyph: `out` gets width × height coverage bytes (top row first) and
    /// `offset` the bitmap's top-left corner relative to the pen on the baseline, y down.
    bool Rasterize(uint32_t codepoint, int pixelSize, std::vector<uint8_t>& out, int& width, int& height,
                   Vec2& offset) const;

private:
    Font() = default;
    static std::shared_ptr<Font> MakeNull();
    int GlyphIndex(uint32_t codepoint) const;

    std::string _name;
    std::vector<unsigned char> _data;
    struct Info;
    std::unique_ptr<Info> _info;
    float _ascent = 0.8f, _descent = -0.2f, _lineGap = 0.0f;  // per em
    float _unitsToEm = 0.0f;
    uint64_t _id = 0;
    mutable std::unordered_map<uint32_t, int> _glyphIndex;
    mutable std::unordered_map<uint32_t, float> _advance;  // per em
};

/// One rasterized glyph in the atlas. Pixel values at the rasterized size.
struct AtlasGlyph {
    Rect pixels;        // in the atlas, y from the bottom
    Vec2 offset{0.0f};  // bitmap's bottom-left corner from the pen, y up
    Vec2 size{0.0f};    // bitmap size in pixels
    int pixelSize = 0;
    bool empty = true;  // space and other blank glyphs
};

class GlyphAtlas {
public:
    /// The process-wide atlas.
    static GlyphAtlas& Shared();

    /// The glyph at a pixel size (clamped to 4..256), rasterized into the texture on first
    /// use. Transient.
    const AtlasGlyph& Get(const Font& font, uint32_t codepoint, int pixelSize);
    /// The texture the glyphs live in; a new one after the atlas grows or is wiped.
    const std::shared_ptr<Texture>& GetTexture() const { return _texture; }
    int Size() const { return _size; }
    /// A point in a solid white block of the atlas, for untextured quads.
    Vec2 WhiteUv() const;
    /// Grows when earlier glyph positions became invalid (the atlas was wiped or grew).
    uint32_t Generation() const { return _generation; }
    /// Drops every glyph (tests).
    void Clear();

private:
    GlyphAtlas();
    bool Place(int w, int h, int& x, int& y);
    void Reset(int size);

    int _size = 1024;
    std::shared_ptr<Texture> _texture;  // white, glyph coverage in alpha
    uint32_t _generation = 1;
    int _shelfX = 0, _shelfY = 0, _shelfHeight = 0;
    struct Key {
        uint64_t font;
        uint32_t codepoint;
        int size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<uint64_t>()(k.font * 0x9E3779B97F4A7C15ull ^ (uint64_t(k.codepoint) << 12) ^
                                         uint64_t(k.size));
        }
    };
    std::unordered_map<Key, AtlasGlyph, KeyHash> _glyphs;
};

}  // namespace Platform
