/*
 * Creates materials, gives each a process-wide id, and converts them to and from JSON through a
 * FieldVisitor. Load keeps a cache keyed by file location, so repeated requests share one object,
 * and VisitField calls Load when a field holds a path. The stored resource path decides the
 * written form: a material that has one is saved as that path, the others as an inline object of
 * their fields.
 */
#include "platform/render/Material.h"

#include <atomic>
#include <map>

#include "platform/core/Console.h"
#include "platform/core/JsonRecord.h"
#include "platform/render/Texture.h"

namespace Platform {

namespace {

std::atomic<uint64_t> g_nextMaterialId{1};

// The numbers are the enumerators' values, so a new or reordered ShaderType or BlendMode entry
// must be matched here.
constexpr EnumName kShaderNames[] = {{"Lit", 0}, {"Unlit", 1}, {"SkyGradient", 2}};
constexpr EnumName kBlendNames[] = {{"Opaque", 0}, {"Transparent", 1}};

std::map<std::string, std::shared_ptr<Material>, std::less<>>& MaterialCache() {
    static std::map<std::string, std::shared_ptr<Material>, std::less<>> cache;
    return cache;
}

}  // namespace

// The unnamed parameter only selects the overload by enum type; its value is ignored.
std::span<const EnumName> EnumNames(ShaderType) { return kShaderNames; }
std::span<const EnumName> EnumNames(BlendMode) { return kBlendNames; }

Material::Material(std::string name) : _name(std::move(name)), _id(g_nextMaterialId++) {}

std::shared_ptr<Material> Material::Create(Color color, ShaderType shader, std::string name) {
    auto m = std::make_shared<Material>(std::move(name));
    m->_color = color;
    m->_shader = shader;
    return m;
}

std::shared_ptr<Material> Material::CreateSky(Color top, Color horizon, Color bottom, std::string name) {
    auto m = Create(Colors::White, ShaderType::SkyGradient, std::move(name));
    m->SetSkyColors(top, horizon, bottom);
    return m;
}

const std::shared_ptr<Material>& Material::Default() {
    static const std::shared_ptr<Material> m = Create(Colors::White, ShaderType::Lit, "Default");
    return m;
}

std::shared_ptr<Material> Material::Clone() const {
    auto m = std::make_shared<Material>(*this);
    // The copy constructor duplicated the id too, and ids must stay unique. The texture stays
    // shared with the source.
    m->_id = g_nextMaterialId++;
    return m;
}

// The keys are the file format, so renaming one orphans existing files. Id and resource path are
// left out.
void Material::Fields(FieldVisitor& f) {
    f.Field("name", _name);
    f.Field("color", _color);
    f.Field("shader", _shader);
    f.Field("blend", _blend);
    f.Field("texture", _texture);
    f.Field("textureScale", _textureScale);
    f.Field("textureOffset", _textureOffset);
    f.Field("topColor", _top);
    f.Field("horizonColor", _horizon);
    f.Field("bottomColor", _bottom);
    f.Field("renderQueue", _renderQueue);
}

// Paths that resolve to the same file share one entry. Fallback materials are cached as well, so a
// bad file is logged once until ClearCache.
std::shared_ptr<Material> Material::Load(std::string_view resourcePath) {
    auto located = Resources::Locate(resourcePath, ".json");
    const std::string key = located ? located->string() : std::string(resourcePath);
    auto& cache = MaterialCache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    auto material = std::make_shared<Material>(std::string(resourcePath));
    auto text = Resources::ReadText(resourcePath, ".json");
    if (!text) {
        Console::Error("Material: " + text.ErrorMessage() + "; using a white material");
    } else {
        auto read = FromJsonOverwrite(*text, *material, std::string(resourcePath) + ".json");
        if (!read) {
            Console::Error("Material refused: " + read.ErrorMessage() + "; using a white material");
            // A fresh object, so no field read before the failure survives.
            material = std::make_shared<Material>(std::string(resourcePath));
        }
    }
    // Set on fallbacks too, so saving keeps the reference to the file.
    material->_resourcePath = std::string(resourcePath);
    cache.emplace(key, material);
    return material;
}

// Materials still held elsewhere live on, but the next Load builds a separate object.
void Material::ClearCache() { MaterialCache().clear(); }

void VisitField(FieldVisitor& v, std::shared_ptr<Material>& material) {
    if (v.Writing()) {
        if (!material) {
            v.Null();
        } else if (!material->_resourcePath.empty()) {
            std::string path = material->_resourcePath;
            v.Value(path);
        } else {
            v.BeginObject();
            material->Fields(v);
        }
        return;
    }
    if (v.IsNull()) {
        material = nullptr;
        return;
    }
    if (v.IsString()) {
        std::string path;
        v.Value(path);
        material = path.empty() ? nullptr : Material::Load(path);
        return;
    }
    if (!v.IsObject()) {
        v.Fail("expected a material path or an object of material fields");
        return;
    }
    // A new object rather than an overwrite, because other holders may share the old one.
    material = std::make_shared<Material>();
    v.BeginObject();
    material->Fields(v);
}

}  // namespace Platform
