#pragma once
// Materials: what a renderer's surface looks like. Shared between renderers; change a
// shared material and every renderer using it changes (Clone() for a private copy).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Math.h"
#include "platform/core/Template.h"

namespace Platform {

class Texture;

enum class ShaderType {
    Lit,          // the directional light plus ambient, fogged
    Unlit,        // colour × texture, fogged
    SkyGradient,  // a sky: vertical gradient of three colours over view direction
};
std::span<const EnumName> EnumNames(ShaderType);

enum class BlendMode { Opaque, Transparent };
std::span<const EnumName> EnumNames(BlendMode);

class Material {
public:
    explicit Material(std::string name = {});
    static std::shared_ptr<Material> Create(Color color = Colors::White, ShaderType shader = ShaderType::Lit,
                                            std::string name = {});
    /// A sky material: `top` straight up, `horizon` at eye level, `bottom` straight down.
    static std::shared_ptr<Material> CreateSky(Color top, Color horizon, Color bottom, std::string name = {});
    /// A material file under resources ("Materials/Red" → Materials/Red.json), cached. A
    /// missing or broken file logs the path and gives a plain white lit material.
    static std::shared_ptr<Material> Load(std::string_view resourcePath);
    static void ClearCache();
    /// The white lit material renderers use when they have none.
    static const std::shared_ptr<Material>& Default();

    std::shared_ptr<Material> Clone() const;

    const std::string& Name() const { return _name; }
    Color GetColor() const { return _color; }
    void SetColor(Color color) { _color = color; }
    ShaderType Shader() const { return _shader; }
    void SetShader(ShaderType shader) { _shader = shader; }
    /// Transparent materials are blended and drawn after opaque ones, back to front.
    BlendMode Blend() const { return _blend; }
    void SetBlend(BlendMode mode) { _blend = mode; }
    const std::shared_ptr<Texture>& MainTexture() const { return _texture; }
    void SetMainTexture(std::shared_ptr<Texture> texture) { _texture = std::move(texture); }
    Vec2 TextureScale() const { return _textureScale; }
    void SetTextureScale(Vec2 s) { _textureScale = s; }
    Vec2 TextureOffset() const { return _textureOffset; }
    void SetTextureOffset(Vec2 o) { _textureOffset = o; }
    /// Sky colours (SkyGradient only).
    Color TopColor() const { return _top; }
    Color HorizonColor() const { return _horizon; }
    Color BottomColor() const { return _bottom; }
    void SetSkyColors(Color top, Color horizon, Color bottom) {
        _top = top, _horizon = horizon, _bottom = bottom;
    }
    /// Draw order among materials: lower first (opaque 2000, transparent 3000 by default).
    int RenderQueue() const {
        return _renderQueue >= 0 ? _renderQueue : (_blend == BlendMode::Opaque ? 2000 : 3000);
    }
    void SetRenderQueue(int queue) { _renderQueue = queue; }

    /// Unique for the process (sorting and batching key).
    uint64_t Id() const { return _id; }

    /// Reads {"color": ..., "shader": "Lit", "texture": "Sprites/X", "blend": "Transparent", ...}.
    void Fields(FieldVisitor& f);

private:
    friend void VisitField(FieldVisitor& v, std::shared_ptr<Material>& material);
    std::string _name;
    std::string _resourcePath;
    Color _color = Colors::White;
    ShaderType _shader = ShaderType::Lit;
    BlendMode _blend = BlendMode::Opaque;
    std::shared_ptr<Texture> _texture;
    Vec2 _textureScale{1.0f}, _textureOffset{0.0f};
    Color _top{0.35f, 0.6f, 0.95f, 1.0f}, _horizon{0.8f, 0.9f, 1.0f, 1.0f}, _bottom{0.55f, 0.6f, 0.65f, 1.0f};
    int _renderQueue = -1;
    uint64_t _id;
};

/// A material by resource path ("Materials/Red") or inline as an object of its fields;
/// written back the same way.
void VisitField(FieldVisitor& v, std::shared_ptr<Material>& material);

}  // namespace Platform
