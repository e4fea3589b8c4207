/*
 * Loads TrueType fonts through stb_truetype, chooses default and named fonts, measures text and
 * packs rasterized glyphs into one shared texture. Font keeps its metrics in ems and scales them
 * by the requested size, while GlyphAtlas calls Font::Rasterize on a cache miss, finds room for
 * the bitmap and remembers where it went. Rebuilding the atlas drops every cached glyph and raises
 * its generation, after which glyphs fetched earlier must be fetched again. No lock guards the
 * default-font record or the atlas, so calls must not overlap across threads.
 */
#include "platform/render/Font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/core/Console.h"
#include "platform/core/Template.h"
#include "platform/render/Texture.h"

namespace Platform {

// Wrapping the library's struct here keeps stb_truetype out of the header.
struct Font::Info {
    stbtt_fontinfo font{};
};

namespace {

// Ids are never handed out twice, so the atlas cannot mistake a new font for a destroyed one, as
// it might if it used addresses as keys.
std::atomic<uint64_t> g_nextFontId{1};

// Under the resources folder, with their licence beside them.
constexpr const char* kShippedFontFolder = "Fonts";
constexpr const char* kShippedRegular = "DejaVuSans.ttf";
constexpr const char* kShippedBold = "DejaVuSans-Bold.ttf";

// Tried from top to bottom; the first file that loads becomes the default.
const char* const kRegularCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/system/fonts/Roboto-Regular.ttf",
};
const char* const kBoldCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
    "/system/fonts/Roboto-Bold.ttf",
};
const char* const kFontFolders[] = {
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/truetype",
    "/usr/share/fonts",
    "/system/fonts",
};

// Found fonts are held here for the life of the process. The transparent comparator lets byName be
// searched with a string_view without building a string.
struct DefaultFonts {
    std::filesystem::path overrideRegular, overrideBold;
    std::shared_ptr<Font> regular, bold;
    std::map<std::string, std::shared_ptr<Font>, std::less<>> byName;
};
DefaultFonts& Defaults() {
    static DefaultFonts d;
    return d;
}

}  // namespace

// Defined here because destroying the owned Info needs its complete type.
Font::~Font() = default;

Result<std::shared_ptr<Font>> Font::LoadFile(const std::filesystem::path& file) {
    // Opened at the end so that tellg gives the size. A failed tellg returns -1, which the clamp
    // turns into the empty-file error.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return Error{"missing font file '" + file.string() + "'"};
    // One read of the whole file: a font is most of a megabyte.
    std::vector<unsigned char> data(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    if (data.empty()) return Error{"empty font file '" + file.string() + "'"};
    if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())))
        return Error{"cannot read font file '" + file.string() + "'"};
    std::shared_ptr<Font> font(new Font());
    // stb_truetype keeps a pointer into this buffer instead of copying it. The bytes must be in
    // their final place before stbtt_InitFont and must not be resized or replaced while the font
    // lives.
    font->_data = std::move(data);
    font->_info = std::make_unique<Info>();
    // Index 0 picks the first face of a collection, or the only one of a plain file; a negative
    // offset means the data is not a font.
    const int offset = stbtt_GetFontOffsetForIndex(font->_data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&font->_info->font, font->_data.data(), offset))
        return Error{"not a TrueType font: '" + file.string() + "'"};
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font->_info->font, &ascent, &descent, &gap);
    // The scale that makes one em one pixel, so stored metrics are in ems. With 2048 units per em,
    // an ascent of 1536 becomes 0.75. Descent is normally negative, below the baseline.
    font->_unitsToEm = stbtt_ScaleForMappingEmToPixels(&font->_info->font, 1.0f);
    font->_ascent = static_cast<float>(ascent) * font->_unitsToEm;
    font->_descent = static_cast<float>(descent) * font->_unitsToEm;
    font->_lineGap = static_cast<float>(gap) * font->_unitsToEm;
    font->_name = file.stem().string();
    font->_id = g_nextFontId++;
    return font;
}

// Leaves _info null, the mark by which the measuring and drawing methods recognise a font without
// a file.
std::shared_ptr<Font> Font::MakeNull() {
    std::shared_ptr<Font> font(new Font());
    font->_name = "NoFont";
    font->_id = g_nextFontId++;
    return font;
}

std::shared_ptr<Font> Font::Default(bool bold) {
    DefaultFonts& d = Defaults();
    // A reference into the shared record, so assigning to it below fills the cache for later
    // calls.
    std::shared_ptr<Font>& slot = bold ? d.bold : d.regular;
    if (slot) return slot;
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path& over = bold ? d.overrideBold : d.overrideRegular;
    // Added without an existence check, unlike the shipped font, so a wrong override leaves a
    // warning before the search moves on.
    if (!over.empty()) candidates.push_back(over);
    // The game ships its font; a resources folder without one (a test's, a mod's) falls
    // through to the system's fonts without a word.
    const std::filesystem::path shipped =
        Resources::Root() / kShippedFontFolder / (bold ? kShippedBold : kShippedRegular);
    std::error_code ec;
    if (std::filesystem::is_regular_file(shipped, ec)) candidates.push_back(shipped);
    for (const char* c : bold ? kBoldCandidates : kRegularCandidates) candidates.emplace_back(c);
    for (const auto& path : candidates) {
        auto font = LoadFile(path);
        if (font) {
            Console::Log("Font: " + path.string());
            slot = *font;
            return slot;
        }
        Console::Warning("Font: " + font.ErrorMessage() + "; trying the next font");
    }
    if (bold) {
        // Bold falls back to the regular face (drawn thickened by the text renderer).
        slot = Default(false);
        return slot;
    }
    Console::Error(
        "Font: no font file found (install fonts-dejavu-core or set a font file); text is measured but not "
        "drawn");
    // The null font is cached too, so the search and its error are not repeated until
    // SetDefaultFontFiles clears the slots.
    slot = MakeNull();
    return slot;
}

void Font::SetDefaultFontFiles(std::filesystem::path regular, std::filesystem::path bold) {
    DefaultFonts& d = Defaults();
    d.overrideRegular = std::move(regular);
    d.overrideBold = std::move(bold);
    // Clearing the slots makes the next Default call search again. Fonts already handed out stay
    // alive with their holders, and byName keeps its entries, including names that fell back to
    // the earlier default.
    d.regular.reset();
    d.bold.reset();
}

std::shared_ptr<Font> Font::Find(std::string_view nameOrPath) {
    DefaultFonts& d = Defaults();
    if (nameOrPath.empty()) return Default();
    if (auto it = d.byName.find(nameOrPath); it != d.byName.end()) return it->second;
    std::vector<std::filesystem::path> candidates{std::filesystem::path(nameOrPath)};
    std::string file(nameOrPath);
    // Any dot counts as an extension: "Mono" becomes "Mono.ttf", while "Mono.otf" stays as it is.
    if (file.find('.') == std::string::npos) file += ".ttf";
    candidates.push_back(Resources::Root() / kShippedFontFolder / file);
    for (const char* folder : kFontFolders) candidates.push_back(std::filesystem::path(folder) / file);
    for (const auto& path : candidates) {
        std::error_code ec;
        // Missing files, and files that fail to load, are passed over silently; only a search that
        // finds nothing is logged.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        if (auto font = LoadFile(path)) {
            d.byName.emplace(std::string(nameOrPath), *font);
            return *font;
        }
    }
    Console::Error(
        "Font: '" + std::string(nameOrPath) +
        "' not found (looked in the resources' Fonts folder and the system font folders); using the "
        "default font");
    auto font = Default();
    // Storing the fallback under the requested name means a missing font is searched for and
    // logged once, not on each request.
    d.byName.emplace(std::string(nameOrPath), font);
    return font;
}

int Font::GlyphIndex(uint32_t codepoint) const {
    if (!_info) return 0;
    auto it = _glyphIndex.find(codepoint);
    if (it != _glyphIndex.end()) return it->second;
    // Index 0 is TrueType's missing-glyph entry. It is cached like any other result, and HasGlyph
    // relies on it.
    const int index = stbtt_FindGlyphIndex(&_info->font, static_cast<int>(codepoint));
    _glyphIndex.emplace(codepoint, index);
    return index;
}

bool Font::HasGlyph(uint32_t codepoint) const { return GlyphIndex(codepoint) != 0; }

float Font::Advance(uint32_t codepoint, float size) const {
    // Fixed widths keep layout working without a font: at size 20 a space takes 6 and any other
    // character 11.
    if (!_info) return (codepoint == ' ' ? 0.3f : 0.55f) * size;
    auto it = _advance.find(codepoint);
    if (it == _advance.end()) {
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&_info->font, GlyphIndex(codepoint), &advance, &bearing);
        // Cached in ems, so one entry serves every size. An advance of 1024 units in a 2048-unit
        // em is stored as 0.5 and gives 10 at size 20.
        it = _advance.emplace(codepoint, static_cast<float>(advance) * _unitsToEm).first;
    }
    return it->second * size;
}

float Font::Kerning(uint32_t left, uint32_t right, float size) const {
    if (!_info || !_info->font.kern) return 0.0f;  // only the old 'kern' table is cheap to read
    // Converted from font units to ems and then to the requested size, as in Advance; a negative
    // result pulls the pair together.
    return static_cast<float>(stbtt_GetGlyphKernAdvance(&_info->font, GlyphIndex(left), GlyphIndex(right))) *
           _unitsToEm * size;
}

// Writes one coverage byte per pixel, rows running top down. Returns false for the null font and
// for glyphs without ink such as a space, leaving out and offset untouched.
bool Font::Rasterize(uint32_t codepoint, int pixelSize, std::vector<uint8_t>& out, int& width, int& height,
                     Vec2& offset) const {
    width = height = 0;
    if (!_info) return false;
    const int glyph = GlyphIndex(codepoint);
    // Scales by the em, as the stored metrics do, so bitmaps agree with Advance at the same size.
    const float scale = stbtt_ScaleForMappingEmToPixels(&_info->font, static_cast<float>(pixelSize));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&_info->font, glyph, scale, scale, &x0, &y0, &x1, &y1);
    width = x1 - x0;
    height = y1 - y0;
    if (width <= 0 || height <= 0) return false;
    out.assign(static_cast<size_t>(width) * height, 0);
    stbtt_MakeGlyphBitmap(&_info->font, out.data(), width, height, width, scale, scale, glyph);
    // Top-left corner relative to the pen on the baseline, with y pointing down, so y is negative
    // for a glyph that rises above the baseline.
    offset = {static_cast<float>(x0), static_cast<float>(y0)};
    return true;
}

// --- GlyphAtlas -------------------------------------------------------------------------------

namespace {
// Side in pixels of the opaque corner block that WhiteUv points into.
constexpr int kWhiteBlock = 4;
constexpr int kMaxAtlas = 2048;
}  // namespace

GlyphAtlas& GlyphAtlas::Shared() {
    static GlyphAtlas atlas;
    return atlas;
}

GlyphAtlas::GlyphAtlas() { Reset(1024); }

void GlyphAtlas::Reset(int size) {
    _size = size;
    // White everywhere, transparent but for a solid block in the corner.
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    const size_t row = static_cast<size_t>(size) * 4;
    // Alpha stays 0 from the vector's initialisation. Keeping the colour white under it stops
    // samples taken between pixels from darkening glyph edges.
    for (size_t i = 0; i < row; i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
    for (int y = 1; y < size; ++y) std::memcpy(&pixels[static_cast<size_t>(y) * row], pixels.data(), row);
    for (int y = 0; y < kWhiteBlock; ++y)
        for (int x = 0; x < kWhiteBlock; ++x) pixels[static_cast<size_t>(y) * row + x * 4 + 3] = 255;
    _texture = Texture::Create(size, size, std::move(pixels), "GlyphAtlas");
    _glyphs.clear();
    // The first shelf starts beside the white block with a pixel to spare, at x = 5 and already 5
    // high, so neither this shelf nor the next can overwrite the block.
    _shelfX = kWhiteBlock + 1;
    _shelfY = 0;
    _shelfHeight = kWhiteBlock + 1;
    ++_generation;
}

void GlyphAtlas::Clear() { Reset(1024); }

// Points to the block's centre, away from its transparent surroundings. It depends on the atlas
// size: 2/1024 at first, 2/2048 after growing, so it must be read again after a rebuild.
Vec2 GlyphAtlas::WhiteUv() const {
    const float c = (kWhiteBlock * 0.5f) / static_cast<float>(_size);
    return {c, c};
}

// Fills shelves from left to right. In a 1024 atlas with the shelf at x = 1000, a glyph 30 wide
// opens a new shelf above, offset by the height of the tallest item so far. On failure x and y are
// not written.
bool GlyphAtlas::Place(int w, int h, int& x, int& y) {
    if (w > _size || h > _size) return false;
    if (_shelfX + w > _size) {
        _shelfY += _shelfHeight;
        _shelfX = 0;
        _shelfHeight = 0;
    }
    if (_shelfY + h > _size) return false;
    x = _shelfX;
    y = _shelfY;
    _shelfX += w;
    _shelfHeight = std::max(_shelfHeight, h);
    return true;
}

const AtlasGlyph& GlyphAtlas::Get(const Font& font, uint32_t codepoint, int pixelSize) {
    // Sizes outside 4..256 share the entry of the nearest limit: asking for 300 yields a 256-pixel
    // glyph. The stored pixelSize tells the caller the size actually used.
    pixelSize = std::clamp(pixelSize, 4, 256);
    const Key key{font.Id(), codepoint, pixelSize};
    // The reference returned points into the cache and does not survive a Reset, which a later Get
    // may trigger.
    if (auto it = _glyphs.find(key); it != _glyphs.end()) return it->second;

    AtlasGlyph glyph;
    glyph.pixelSize = pixelSize;
    std::vector<uint8_t> bitmap;
    int w = 0, h = 0;
    Vec2 topLeft{0.0f};
    if (font.Rasterize(codepoint, pixelSize, bitmap, w, h, topLeft)) {
        int x = 0, y = 0;
        // The extra column and row leave a transparent gap, so neighbouring glyphs do not bleed
        // into each other when sampled.
        if (!Place(w + 1, h + 1, x, y)) {
            // Full: start over, twice as large up to the limit. Texts notice through
            // Generation() and fetch their glyphs again.
            const bool grow = _size < kMaxAtlas;
            // Reset also empties _glyphs, so this glyph is inserted only afterwards. Its bitmap is
            // a local copy and survives.
            Reset(grow ? _size * 2 : _size);
            if (grow)
                Console::Log("GlyphAtlas: grew to " + std::to_string(_size) + " pixels");
            else
                Console::Warning("GlyphAtlas: full; rebuilding it (many text sizes on screen at once)");
            // A glyph that does not fit even in a fresh atlas is cached without pixels; otherwise
            // each request for it would rebuild the atlas.
            if (!Place(w + 1, h + 1, x, y)) {
                _glyphs.emplace(key, glyph);
                return _glyphs.at(key);
            }
        }
        // The bitmap's rows run top down, the atlas's bottom up.
        std::vector<uint8_t> block(static_cast<size_t>(w) * h * 4, 255);
        // Only alpha receives the coverage, and the rows are flipped: with h = 3, bitmap row 0
        // lands in block row 2.
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                block[(static_cast<size_t>(h - 1 - row) * w + col) * 4 + 3] =
                    bitmap[static_cast<size_t>(row) * w + col];
        _texture->WriteRegion(x, y, w, h, block.data());
        glyph.pixels = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                        static_cast<float>(h)};
        glyph.size = {static_cast<float>(w), static_cast<float>(h)};
        // Turns the y-down top edge into a y-up bottom edge. A top at -10 with height 12 gives -2,
        // two pixels below the baseline.
        glyph.offset = {topLeft.x, -(topLeft.y + static_cast<float>(h))};
        glyph.empty = false;
    }
    // Glyphs without ink arrive here too and are cached, so a space is not rasterized again.
    return _glyphs.emplace(key, glyph).first->second;
}

}  // namespace Platform
