#pragma once
// Textures and sprites: CPU-side RGBA images that the renderer uploads on first use.
// A texture loaded from a file reads only the image's header at load; its pixels are
// decoded once, when first asked for (drawing, Pixels, GetPixel), and kept. Headless runs
// never decode.
//
// Pixel rows are stored bottom row first, so texture coordinate (0, 0) is the bottom-left
// corner and sprite rectangles count y from the bottom, as UV coordinates do.
// Assets are shared (std::shared_ptr); they are not scene objects and outlive engines.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Result.h"
#include "platform/render/Geometry.h"

namespace Platform {

class FieldVisitor;
struct EnumName;

enum class FilterMode { Point, Bilinear };
std::span<const EnumName> EnumNames(FilterMode);
enum class WrapMode { Clamp, Repeat };

class Texture {
public:
    /// `rgba` holds width × height × 4 bytes, bottom row first; a wrong size is padded white.
    static std::shared_ptr<Texture> Create(int width, int height, std::vector<uint8_t> rgba,
                                           std::string name = {});
    /// A solid colour texture (4 × 4).
    static std::shared_ptr<Texture> Solid(Color color, std::string name = {});
    /// The shared 4 × 4 white texture.
    static const std::shared_ptr<Texture>& White();
    /// A PNG (or any format stb_image reads) from a file; reads the header now (an error when
    /// it is not an image) and decodes on first use. A file that breaks after its header
    /// decodes as white, with one error line.
    static Result<std::shared_ptr<Texture>> LoadFile(const std::filesystem::path& file);

    int Width() const { return _width; }
    int Height() const { return _height; }
    const std::string& Name() const { return _name; }
    /// Decodes a file's pixels on the first call (milliseconds for a large image).
    const std::vector<uint8_t>& Pixels() const;
    /// Colour at a pixel (x right, y up from the bottom); clamped to the edges.
    Color GetPixel(int x, int y) const;
    /// Replaces the pixels; the renderer re-uploads on the next frame.
    void SetPixels(std::vector<uint8_t> rgba);
    /// Writes into a sub-rectangle (rows bottom first); cheap for small regions.
    void WriteRegion(int x, int y, int width, int height, const uint8_t* rgba);

    FilterMode Filter() const { return _filter; }
    void SetFilter(FilterMode mode) { _filter = mode, ++_version; }
    WrapMode Wrap() const { return _wrap; }
    void SetWrap(WrapMode mode) { _wrap = mode, ++_version; }

    /// Unique for the process; the renderer's cache key.
    uint64_t Id() const { return _id; }
    /// Grows whenever pixels or sampling change.
    uint32_t Version() const { return _version; }

    Texture(int width, int height, std::vector<uint8_t> rgba, std::string name);

private:
    struct Undecoded {};
    Texture(Undecoded, int width, int height, std::filesystem::path file);
    void Decode() const;

    int _width, _height;
    mutable std::vector<uint8_t> _pixels;
    std::string _name;
    mutable std::filesystem::path _undecoded;  // the file whose pixels are still to be read
    FilterMode _filter = FilterMode::Bilinear;
    WrapMode _wrap = WrapMode::Clamp;
    uint64_t _id;
    uint32_t _version = 1;
};

/// Writes RGBA rows (bottom row first) as a PNG file.
Result<bool> WritePng(const std::filesystem::path& file, int width, int height,
                      const std::vector<uint8_t>& rgba);

// ---------------------------------------------------------------------------------------
/// A rectangle of a texture with a pivot, as images and sprite renderers draw it.
class Sprite {
public:
    /// The whole texture, pivot at the centre, 100 pixels per world unit.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, std::string name = {});
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, Rect pixelRect, Vec2 pivot,
                                          float pixelsPerUnit = 100.0f, std::string name = {});
    /// The sprite of a PNG under the resources folder ("Sprites/Coin" or "Sprites/Coin.png").
    /// Loaded once and cached. Import settings may sit beside it in "Sprites/Coin.sprite.json":
    /// {"pixelsPerUnit": 100, "pivot": [0.5, 0.5], "border": [l, b, r, t], "filter": "Point"}.
    /// A missing or broken file logs the path and gives a white sprite, so the game keeps
    /// running.
    static std::shared_ptr<Sprite> Load(std::string_view resourcePath);
    /// A shared plain white sprite.
    static const std::shared_ptr<Sprite>& White();
    /// Forgets cached sprites (files changed on disk, tests).
    static void ClearCache();

    const std::shared_ptr<Texture>& GetTexture() const { return _texture; }
    /// In texture pixels, y from the bottom.
    const Rect& PixelRect() const { return _rect; }
    /// The pixel rectangle in texture coordinates.
    Rect UvRect() const;
    Vec2 Pivot() const { return _pivot; }
    float PixelsPerUnit() const { return _pixelsPerUnit; }
    /// Nine-slice borders in pixels: left, bottom, right, top (all zero: not sliced).
    Vec4 Border() const { return _border; }
    void SetBorder(Vec4 border) { _border = border; }
    bool HasBorder() const { return _border != Vec4(0.0f); }
    const std::string& Name() const { return _name; }
    /// Whether this is the white stand-in given for a missing file.
    bool IsFallback() const { return _fallback; }
    /// The resource path it was loaded from; empty for sprites made in code.
    const std::string& ResourcePath() const { return _resourcePath; }

    Sprite(std::shared_ptr<Texture> texture, Rect rect, Vec2 pivot, float ppu, std::string name);

private:
    static void ApplyImportSettings(Sprite& sprite, const std::filesystem::path& image);

    std::shared_ptr<Texture> _texture;
    Rect _rect;
    Vec2 _pivot;
    float _pixelsPerUnit;
    Vec4 _border{0.0f};
    std::string _name;
    std::string _resourcePath;
    bool _fallback = false;
};

/// Templates name sprites by resource path: "_icon": "Sprites/Head". Sprites made in code
/// are written as null.
void VisitField(FieldVisitor& v, std::shared_ptr<Sprite>& sprite);
/// A texture by resource path (the texture of that sprite); written as null.
void VisitField(FieldVisitor& v, std::shared_ptr<Texture>& texture);

}  // namespace Platform
