#pragma once
// Cameras, the directional light and the scene-wide render settings (ambient, fog, sky).

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"
#include "platform/render/Geometry.h"

namespace Platform {

class Material;

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };
std::span<const EnumName> EnumNames(CameraClearFlags);

/// A perspective (or orthographic) view from its object's transform, looking along +Z.
/// Cameras draw in ascending depth; screen-space UI draws over all of them.
class Camera : public Component {
public:
    /// The enabled camera tagged "MainCamera", else the first enabled camera; null when
    /// there is none. Transient.
    static Camera* Main();
    /// Enabled cameras in drawing order. Transient.
    static std::vector<Camera*> AllCameras();

    /// Vertical field of view in degrees.
    float FieldOfView() const { return _fieldOfView; }
    void SetFieldOfView(float degrees);
    float NearClipPlane() const { return _near; }
    float FarClipPlane() const { return _far; }
    void SetClipPlanes(float nearPlane, float farPlane);
    bool Orthographic() const { return _orthographic; }
    void SetOrthographic(bool on) { _orthographic = on; }
    /// Half the view height in world units (orthographic only).
    float OrthographicSize() const { return _orthographicSize; }
    void SetOrthographicSize(float s) { _orthographicSize = s > 0.0f ? s : 0.01f; }
    CameraClearFlags ClearFlags() const { return _clearFlags; }
    void SetClearFlags(CameraClearFlags f) { _clearFlags = f; }
    Color BackgroundColor() const { return _background; }
    void SetBackgroundColor(Color c) { _background = c; }
    float Depth() const { return _depth; }
    void SetDepth(float d) { _depth = d; }
    /// Bit per layer; objects on layers outside the mask are not drawn.
    int CullingMask() const { return _cullingMask; }
    void SetCullingMask(int mask) { _cullingMask = mask; }

    /// Width / height of the screen.
    float Aspect() const;
    Mat4 ViewMatrix() const;
    Mat4 ProjectionMatrix() const;
    Mat4 ViewProjectionMatrix() const { return ProjectionMatrix() * ViewMatrix(); }

    /// Screen pixels (bottom-left origin) and, in z, the distance along the view axis.
    Vec3 WorldToScreenPoint(Vec3 world) const;
    /// (0..1, 0..1, distance).
    Vec3 WorldToViewportPoint(Vec3 world) const;
    /// The point at `screen.z` world units in front of the camera under a screen point.
    Vec3 ScreenToWorldPoint(Vec3 screen) const;
    Ray ScreenPointToRay(Vec2 screen) const;

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    float _fieldOfView = 60.0f;
    float _near = 0.3f, _far = 1000.0f;
    bool _orthographic = false;
    float _orthographicSize = 5.0f;
    CameraClearFlags _clearFlags = CameraClearFlags::Skybox;
    Color _background{0.19f, 0.3f, 0.47f, 1.0f};
    float _depth = 0.0f;
    int _cullingMask = -1;
};

enum class LightType { Directional, Point, Spot };
std::span<const EnumName> EnumNames(LightType);

/// The scene's sun: light travels along the object's +Z. Only one directional light is
/// used (the brightest enabled one); other light types are not drawn (logged once).
class Light : public Component {
public:
    LightType Type() const { return _type; }
    void SetType(LightType t);
    Color GetColor() const { return _color; }
    void SetColor(Color c) { _color = c; }
    float Intensity() const { return _intensity; }
    void SetIntensity(float i) { _intensity = i < 0.0f ? 0.0f : i; }
    /// Direction the light travels, in world space.
    Vec3 Direction() const;

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    LightType _type = LightType::Directional;
    Color _color{1.0f, 0.96f, 0.84f, 1.0f};
    float _intensity = 1.0f;
};

/// Scene-wide look of the running engine: ambient light, linear fog and the sky material.
class RenderSettings {
public:
    static Color AmbientLight();
    static void SetAmbientLight(Color c);
    static bool Fog();
    static void SetFog(bool on);
    static Color FogColor();
    static void SetFogColor(Color c);
    /// Linear fog from start (no fog) to end (all fog), in distance from the camera.
    static float FogStartDistance();
    static float FogEndDistance();
    static void SetFogDistances(float start, float end);
    /// The sky drawn by cameras that clear to the skybox (a SkyGradient material); null
    /// draws the camera's background colour instead.
    static std::shared_ptr<Material> Skybox();
    static void SetSkybox(std::shared_ptr<Material> material);
    /// Back to the defaults.
    static void Reset();
};

/// The values behind RenderSettings (one set per engine, held by the render service).
struct RenderSettingsData {
    Color ambientLight{0.45f, 0.47f, 0.52f, 1.0f};
    bool fog = false;
    Color fogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float fogStart = 0.0f, fogEnd = 300.0f;
    std::shared_ptr<Material> skybox;
};

/// Scene data for RenderSettings: applies its fields when enabled (a scene file's way to
/// set fog, ambient light and sky).
class EnvironmentSettings : public Component {
public:
    void Fields(FieldVisitor& f) override;
    void OnEnable() override;

private:
    RenderSettingsData _data;
    bool _hasSkybox = false;
};

/// Registers the render components with the template registry ("MeshRenderer", ...).
void RegisterRenderComponents();

}  // namespace Platform
