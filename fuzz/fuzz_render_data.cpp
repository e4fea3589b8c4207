// Render data files under resources/: a material file ("Materials/X.json") and, after a
// separator line "----", a sprite's import settings ("Sprites/X.sprite.json" beside its PNG),
// loaded as the game loads them and then used the way a renderer reads them. A broken file
// must give the white stand-in with one error line, never a crash.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/core/Resources.h"
#include "platform/render/Material.h"
#include "platform/render/Texture.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;

void Write(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    const fs::path shipped = Platform::Resources::Root();
    g_root = Fuzz::ScratchFolder("render-data");
    fs::create_directories(g_root / "Materials");
    fs::create_directories(g_root / "Sprites");
    fs::copy_file(shipped / "Sprites" / "RoundedPanel.png", g_root / "Sprites" / "Panel.png",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(shipped / "Sprites" / "Coin.png", g_root / "Sprites" / "Coin.png",
                  fs::copy_options::overwrite_existing);
    Platform::Resources::SetRoot(g_root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [material, import] =
        Fuzz::SplitAt(std::string_view(reinterpret_cast<const char*>(data), size), "\n----\n");
    Write(g_root / "Materials" / "Fuzz.json", material);
    Write(g_root / "Sprites" / "Panel.sprite.json", import);
    Platform::Material::ClearCache();
    Platform::Sprite::ClearCache();

    const auto m = Platform::Material::Load("Materials/Fuzz");
    if (!m) std::abort();
    (void)m->GetColor();
    const auto sprite = Platform::Sprite::Load("Sprites/Panel");
    if (!sprite) std::abort();
    const Platform::Vec4 border = sprite->Border();
    if (border.x < 0 || border.y < 0 || border.z < 0 || border.w < 0) std::abort();
    if (border.x + border.z > sprite->PixelRect().width || border.y + border.w > sprite->PixelRect().height)
        std::abort();  // a border larger than the image is refused
    (void)sprite->UvRect();
    (void)sprite->PixelsPerUnit();
    return 0;
}
