/*
 * Holds images as RGBA bytes with the bottom row first, and sprites as pixel rectangles on them.
 * Loading a file reads just its size; the pixels are decoded when something first needs them, so
 * code here reaches them through Pixels() or calls Decode() beforehand. Sprite::Load finds the
 * file, builds the sprite, applies the settings file beside the image and caches the result.
 * Failures are logged and replaced by white, so a caller of Load still gets a sprite. Scene data
 * stores a sprite as its resource path.
 */
#include "platform/render/Texture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/core/Console.h"
#include "platform/core/JsonRecord.h"
#include "platform/core/Template.h"

namespace Platform {

namespace {

// Atomic, so textures created on different threads still get different ids. Counting starts at 1,
// which leaves 0 unused.
std::atomic<uint64_t> g_nextTextureId{1};

// Adding a half rounds to the nearest byte instead of down: 0.5 becomes 128, and 1.0 becomes 255.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The cache holds owning pointers, so a loaded sprite lives until ClearCache even when nothing
// else uses it.
std::map<std::string, std::shared_ptr<Sprite>, std::less<>>& SpriteCache() {
    static std::map<std::string, std::shared_ptr<Sprite>, std::less<>> cache;
    return cache;
}

}  // namespace

namespace {

// These initial values are in place before the settings file is read over them.
struct SpriteImport {
    float pixelsPerUnit = 100.0f;
    Vec2 pivot{0.5f};
    Vec4 border{0.0f};
    FilterMode filter = FilterMode::Bilinear;
    void Fields(FieldVisitor& f) {
        f.Field("pixelsPerUnit", pixelsPerUnit);
        f.Field("pivot", pivot);
        f.Field("border", border);
        f.Field("filter", filter);
    }
};

}  // namespace

std::span<const EnumName> EnumNames(FilterMode) {
    static constexpr EnumName names[] = {{"Point", 0}, {"Bilinear", 1}};
    return names;
}

void Sprite::ApplyImportSettings(Sprite& sprite, const std::filesystem::path& image) {
    std::filesystem::path settings = image;
    // Replaces the image's extension: Coin.png looks for Coin.sprite.json.
    settings.replace_extension(".sprite.json");
    std::error_code ec;
    // Having no settings file is normal and changes nothing. The error code overload reports
    // trouble as false instead of throwing.
    if (!std::filesystem::is_regular_file(settings, ec)) return;
    std::ifstream in(settings, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SpriteImport import;
    auto read = FromJsonOverwrite(text, import, settings.string());
    // The sprite is only touched after a successful read, so refused settings leave it wholly on
    // its defaults.
    if (!read) {
        Console::Error("Sprite: import settings refused: " + read.ErrorMessage());
        return;
    }
    if (import.pixelsPerUnit > 0.0f) sprite._pixelsPerUnit = import.pixelsPerUnit;
    sprite._pivot = import.pivot;
    // Negative borders count as zero. The x and z sides share the width, y and w the height: 40
    // and 30 on a 64 pixel wide sprite add up to 70, so the whole border is dropped while the
    // other settings still apply.
    const Vec4 b = glm::max(import.border, Vec4(0.0f));
    if (b.x + b.z > sprite._rect.width || b.y + b.w > sprite._rect.height)
        Console::Error("Sprite: border of '" + settings.string() + "' is larger than the image; ignored");
    else
        sprite._border = b;
    // The filter belongs to the texture, so it affects whatever else draws with it.
    sprite._texture->SetFilter(import.filter);
}

// --- Texture ----------------------------------------------------------------------------------

Texture::Texture(int width, int height, std::vector<uint8_t> rgba, std::string name)
    : _width(std::max(1, width)),
      _height(std::max(1, height)),
      _pixels(std::move(rgba)),
      _name(std::move(name)),
      _id(g_nextTextureId++) {
    // Makes the buffer fit the clamped size: missing bytes become 255, surplus ones are cut. A 2
    // by 2 texture holds 16 bytes.
    _pixels.resize(static_cast<size_t>(_width) * _height * 4, 255);
}

// Keeps the path as the mark that pixels are still to come. Members initialise in declaration
// order, so _name must be declared before _undecoded, which moves the path away.
Texture::Texture(Undecoded, int width, int height, std::filesystem::path file)
    : _width(width),
      _height(height),
      _name(file.stem().string()),
      _undecoded(std::move(file)),
      _id(g_nextTextureId++) {}

std::shared_ptr<Texture> Texture::Create(int width, int height, std::vector<uint8_t> rgba, std::string name) {
    return std::make_shared<Texture>(width, height, std::move(rgba), std::move(name));
}

std::shared_ptr<Texture> Texture::Solid(Color color, std::string name) {
    std::vector<uint8_t> px(4 * 4 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = ToByte(color.r);
        px[i + 1] = ToByte(color.g);
        px[i + 2] = ToByte(color.b);
        px[i + 3] = ToByte(color.a);
    }
    return Create(4, 4, std::move(px), std::move(name));
}

const std::shared_ptr<Texture>& Texture::White() {
    static const std::shared_ptr<Texture> white = Solid(Colors::White, "White");
    return white;
}

Result<std::shared_ptr<Texture>> Texture::LoadFile(const std::filesystem::path& file) {
    int w = 0, h = 0, channels = 0;
    // Reads only the header. A file with a sound header and a damaged body passes here and fails
    // later, in Decode.
    if (!stbi_info(file.string().c_str(), &w, &h, &channels) || w <= 0 || h <= 0) {
        const char* why = stbi_failure_reason();
        return Error{"cannot read image '" + file.string() + "' (" + (why ? why : "unknown error") + ")"};
    }
    return std::shared_ptr<Texture>(new Texture(Undecoded{}, w, h, file));
}

void Texture::Decode() const {
    // The path is taken and cleared before decoding, so the file is tried once and a failure is
    // not repeated on every access. The explicit clear is needed because a moved-from path need
    // not be empty.
    const std::filesystem::path file = std::move(_undecoded);
    _undecoded.clear();
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds; channels receives the file's own count.
    stbi_uc* data = stbi_load(file.string().c_str(), &w, &h, &channels, 4);
    // The size was fixed at load time and sprite rectangles were derived from it, so an image of
    // another size is refused.
    if (!data || w != _width || h != _height) {
        const char* why = data ? "its size changed since it was loaded" : stbi_failure_reason();
        Console::Error("Texture: cannot decode '" + file.string() + "' (" + (why ? why : "unknown error") +
                       "); drawn white");
        // Also reached with null data, which the underlying free accepts.
        stbi_image_free(data);
        _pixels.assign(static_cast<size_t>(_width) * _height * 4, 255);
        return;
    }
    // stb gives the top row first; keep the bottom row first.
    _pixels.resize(static_cast<size_t>(w) * h * 4);
    const size_t row = static_cast<size_t>(w) * 4;
    // In an image of three rows, row 0 here comes from stb's row 2.
    for (int y = 0; y < h; ++y)
        std::memcpy(&_pixels[static_cast<size_t>(y) * row], data + static_cast<size_t>(h - 1 - y) * row, row);
    stbi_image_free(data);
}

const std::vector<uint8_t>& Texture::Pixels() const {
    // A non-empty path means the pixels have not been read yet.
    if (!_undecoded.empty()) Decode();
    return _pixels;
}

Color Texture::GetPixel(int x, int y) const {
    // Coordinates outside the image read the nearest edge pixel.
    x = std::clamp(x, 0, _width - 1);
    y = std::clamp(y, 0, _height - 1);
    const uint8_t* p = &Pixels()[(static_cast<size_t>(y) * _width + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Texture::SetPixels(std::vector<uint8_t> rgba) {
    // Forgets the file, or the next Pixels() call would decode it over the new content.
    _undecoded.clear();
    _pixels = std::move(rgba);
    _pixels.resize(static_cast<size_t>(_width) * _height * 4, 255);
    ++_version;
}

void Texture::WriteRegion(int x, int y, int width, int height, const uint8_t* rgba) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > _width || y + height > _height) {
        Console::Error("Texture: region outside the texture '" + _name + "' ignored");
        return;
    }
    // The rest of the image must be there before part of it is overwritten; a later decode would
    // also wipe out the region. The source rows are tightly packed, and its first row lands at y.
    if (!_undecoded.empty()) Decode();
    for (int row = 0; row < height; ++row)
        std::memcpy(&_pixels[(static_cast<size_t>(y + row) * _width + x) * 4],
                    rgba + static_cast<size_t>(row) * width * 4, static_cast<size_t>(width) * 4);
    ++_version;
}

Result<bool> WritePng(const std::filesystem::path& file, int width, int height,
                      const std::vector<uint8_t>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4)
        return Error{"no image to write to '" + file.string() + "'"};
    // For 2 by 3 pixels the stride is 8 bytes: writing starts at offset 16, then steps back to 8
    // and 0.
    const int stride = width * 4;
    // The bottom row comes first in memory: write from the last row with a negative stride.
    const uint8_t* lastRow = rgba.data() + static_cast<size_t>(height - 1) * stride;
    if (!stbi_write_png(file.string().c_str(), width, height, 4, lastRow, -stride))
        return Error{"cannot write '" + file.string() + "' (check that the folder exists and is writable)"};
    return true;
}

// --- Sprite -----------------------------------------------------------------------------------

Sprite::Sprite(std::shared_ptr<Texture> texture, Rect rect, Vec2 pivot, float ppu, std::string name)
    : _texture(texture ? std::move(texture) : Texture::White()),
      _rect(rect),
      _pivot(pivot),
      _pixelsPerUnit(ppu > 0.0f ? ppu : 100.0f),
      _name(std::move(name)) {}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, std::string name) {
    // Replaced here as well as in the constructor, because the size is read on the next line.
    if (!texture) texture = Texture::White();
    const Rect r{0.0f, 0.0f, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
    return std::make_shared<Sprite>(std::move(texture), r, Vec2(0.5f), 100.0f, std::move(name));
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, Rect pixelRect, Vec2 pivot,
                                       float ppu, std::string name) {
    return std::make_shared<Sprite>(std::move(texture), pixelRect, pivot, ppu, std::move(name));
}

const std::shared_ptr<Sprite>& Sprite::White() {
    static const std::shared_ptr<Sprite> white = Create(Texture::White(), "White");
    return white;
}

Rect Sprite::UvRect() const {
    // Divides pixels by the texture size: a rectangle at x 32, 32 wide, on a 128 pixel wide
    // texture starts at 0.25 and spans 0.25.
    const float w = static_cast<float>(_texture->Width()), h = static_cast<float>(_texture->Height());
    return {_rect.x / w, _rect.y / h, _rect.width / w, _rect.height / h};
}

std::shared_ptr<Sprite> Sprite::Load(std::string_view resourcePath) {
    std::string_view stem = resourcePath;
    std::string_view ext = ".png";
    // Only a dot in the last path segment counts as an extension: "Sprites/Coin.jpg" is used as
    // given, while "v1.2/Coin" still gets ".png".
    if (const auto dot = stem.rfind('.');
        dot != std::string_view::npos && stem.find('/', dot) == std::string_view::npos) {
        ext = "";
    }
    // Keyed by the full file path: the resources folder may change (tests, tools).
    auto located = Resources::Locate(stem, ext);
    // When the path cannot be located, the requested text is the key, so that failure is cached
    // too.
    const std::string key = located ? located->string() : std::string(resourcePath);
    auto& cache = SpriteCache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    std::shared_ptr<Sprite> sprite;
    if (!located) {
        Console::Error("Sprite: " + located.ErrorMessage() + "; using a white sprite");
    } else if (std::error_code ec;
               !std::filesystem::exists(*located, ec)) {  // a name too long throws otherwise
        Console::Error("Sprite: missing file '" + located->string() + "'; using a white sprite");
    } else if (auto tex = Texture::LoadFile(*located); !tex) {
        Console::Error("Sprite: " + tex.ErrorMessage() + "; using a white sprite");
    } else {
        sprite = Create(std::move(*tex), std::string(resourcePath));
        ApplyImportSettings(*sprite, *located);
    }
    if (!sprite) {
        // A new sprite rather than the shared Sprite::White(), because the fallback mark and path
        // are written into it. Keeping the requested path means saving the scene writes it back
        // unchanged.
        sprite = Create(Texture::White(), std::string(resourcePath));
        sprite->_fallback = true;
    }
    sprite->_resourcePath = std::string(resourcePath);
    // Fallbacks are cached as well, so a missing file is reported once and not looked for again
    // until ClearCache.
    cache.emplace(key, sprite);
    return sprite;
}

// Sprites still held elsewhere stay valid, but the next Load of the same path creates a separate
// object.
void Sprite::ClearCache() { SpriteCache().clear(); }

void VisitField(FieldVisitor& v, std::shared_ptr<Sprite>& sprite) {
    if (v.Writing()) {
        // A sprite made in code has no resource path, so it is written as null.
        if (sprite && !sprite->ResourcePath().empty()) {
            std::string path = sprite->ResourcePath();
            v.Value(path);
        } else {
            v.Null();
        }
        return;
    }
    if (v.IsNull()) {
        sprite = nullptr;
        return;
    }
    if (!v.IsString()) {
        v.Fail("expected a sprite path (a string such as \"Sprites/Coin\")");
        return;
    }
    std::string path;
    v.Value(path);
    // An empty path means no sprite, not a failed load.
    sprite = path.empty() ? nullptr : Sprite::Load(path);
}

void VisitField(FieldVisitor& v, std::shared_ptr<Texture>& texture) {
    if (v.Writing()) {
        v.Null();
        return;
    }
    // Reads the value as a sprite path and takes that sprite's texture, sharing its cache and its
    // white fallback. A value that is not a string fails the visitor and leaves the texture null.
    std::shared_ptr<Sprite> sprite;
    VisitField(v, sprite);
    texture = sprite ? sprite->GetTexture() : nullptr;
}

}  // namespace Platform
